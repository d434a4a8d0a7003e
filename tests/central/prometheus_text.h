// The central server's /metrics text read by the Prometheus project's own parser (Debian's
// python3-prometheus-client), as a scraper would: every sample as "name{label="value",...}"
// (labels in name order) with its value. A text the parser refuses is an error.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qv::central::test {

using Samples = std::map<std::string, double>;

// Nothing (error says why) when the parser refused the text or could not run.
std::optional<Samples> parse_metrics(const std::string& text, std::string& error);

// A sample's value, 0 when the text has none of that name.
double sample(const Samples& samples, const std::string& name);

}  // namespace qv::central::test
