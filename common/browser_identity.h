// The browser identity (user-agent text) a program composes once at start.
#pragma once

#include <functional>
#include <string>

namespace qv {

// Random(max): a uniformly chosen integer from 0 to max inclusive.
using RandomFn = std::function<int(int max)>;

// A generator seeded differently on each run.
RandomFn default_random();

// One of six browser looks, chosen with random; the numbers are drawn in the order: the look,
// then the Opera minor or the Mozilla major number, then (MSIE look only) the MSIE version.
std::u16string compose_browser_identity(const RandomFn& random);

}  // namespace qv
