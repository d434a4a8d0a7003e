// The Last.fm addresses and the reading of chart and search replies.
#include "ui/core/lastfm/lastfm_reply.h"

#include <gtest/gtest.h>

#include "platform/text/encoding.h"
#include "ui/core/lastfm/lastfm_api.h"

namespace qv::ui {
namespace {

// Host part only; each address function appends its own path and query to it.
constexpr std::u16string_view kBase = u"http://ws.audioscrobbler.com";

TEST(LastFmAddressTest, FixedPathsQueryKeysAndTheApiKey) {
  // Text is percent-encoded as UTF-8: ë becomes %C3%AB, a space %20, & %26, + %2B, # %23, = %3D
  // and ? %3F, so no character of a name or search can end its query value early. The order of the
  // query keys differs between methods, and these strings fix it exactly.
  EXPECT_EQ(chart_url(kBase, 2),
            u"http://ws.audioscrobbler.com/2.0//2.0/?method=chart.gettoptracks&page=2"
            u"&api_key=1c184b6b56aafec9be5b5236e40486b7");
  EXPECT_EQ(search_url(kBase, u"Zoë & Foxes", 3),
            u"http://ws.audioscrobbler.com/2.0/?method=track.search&track=Zo%C3%AB%20%26%20Foxes"
            u"&page=3&api_key=1c184b6b56aafec9be5b5236e40486b7");
  EXPECT_EQ(search_url(kBase, u"Continue?", 1),
            u"http://ws.audioscrobbler.com/2.0/?method=track.search&track=Continue%3F"
            u"&page=1&api_key=1c184b6b56aafec9be5b5236e40486b7");
  EXPECT_EQ(track_info_url(kBase, u"AC+DC #1", u"a=b&c"),
            u"http://ws.audioscrobbler.com/2.0/?method=track.getInfo"
            u"&api_key=1c184b6b56aafec9be5b5236e40486b7&artist=AC%2BDC%20%231&track=a%3Db%26c");
  EXPECT_EQ(track_info_url(kBase, u"Motörpilot", u"Dünen Sturm"),
            u"http://ws.audioscrobbler.com/2.0/?method=track.getInfo"
            u"&api_key=1c184b6b56aafec9be5b5236e40486b7&artist=Mot%C3%B6rpilot"
            u"&track=D%C3%BCnen%20Sturm");
  // A chart page ignores the text. The chart has two pages and a track search has three.
  EXPECT_EQ(page_url(kBase, SearchKind::chart, u"ignored", 1), chart_url(kBase, 1));
  EXPECT_EQ(page_count(SearchKind::chart), 2);
  EXPECT_EQ(page_count(SearchKind::track), 3);
}

// "top tracks" or "charts", in any case, ask for the chart. "uk Charts 2009" shows that "charts"
// may stand inside longer text, whereas "chart", "top track" and "topTracks" stay track searches.
TEST(LastFmAddressTest, ChartsAndTopTracksInAnyCaseAskForTheChart) {
  const struct {
    std::u16string text;
    SearchKind kind;
  } cases[] = {
      {u"Top Tracks", SearchKind::chart},     {u"TOP TRACKS", SearchKind::chart},
      {u"uk Charts 2009", SearchKind::chart}, {u"CHARTS", SearchKind::chart},
      {u"top track", SearchKind::track},      {u"topTracks", SearchKind::track},
      {u"chart", SearchKind::track},          {u"The Lanterns", SearchKind::track},
  };
  for (const auto& c : cases) EXPECT_EQ(search_kind(c.text), c.kind);
}

TEST(LastFmAddressTest, DurationIsTheTextOfTheFirstDurationElement) {
  // The element text is returned as written. An error reply or an empty reply has no duration
  // element and gives an empty string.
  EXPECT_EQ(duration_in_reply(u"<track><name>x</name><duration>232000</duration></track>"),
            u"232000");
  EXPECT_EQ(duration_in_reply(u"<lfm status=\"failed\"><error code=\"6\"/></lfm>"), u"");
  EXPECT_EQ(duration_in_reply(u""), u"");
}

// Four chart tracks: one with small and medium images, one with only a medium image and character
// references in its names, one with empty names, and one with a JPEG cover. Artist names sit
// inside a nested name element.
constexpr std::u16string_view kChart =
    u"<lfm status=\"ok\"><tracks page=\"1\">\n"
    u"<track>\n<name>Paper Moon Parade</name>\n<duration>232</duration>\n"
    u"<artist>\n<name>The Lanterns</name>\n<url>u</url>\n</artist>\n"
    u"<image size=\"small\">http://ws.audioscrobbler.com/serve/34s/lt01.png</image>\n"
    u"<image size=\"medium\">http://ws.audioscrobbler.com/serve/64s/lt01.png</image>\n</track>\n"
    u"<track>\n<name>Cr\u00E8me Br&#251;l&#xE9;e</name>\n"
    u"<artist>\n<name>Zo\u00EB &amp; The Foxes</name>\n</artist>\n"
    u"<image size=\"medium\">http://m/only.png</image>\n</track>\n"
    u"<track>\n<name></name><artist><name></name></artist>"
    u"<image size=\"small\">http://x/empty.png</image></track>\n"
    u"<track>\n<name>Last One</name>\n<artist>\n<name>Nine Tide</name>\n</artist>\n"
    u"<image size=\"small\">http://ws.audioscrobbler.com/serve/34s/s14.jpg</image>\n</track>\n"
    u"</tracks></lfm>\n";

TEST(LastFmReplyTest, ReadsTheChart) {
  const std::vector<ReplyTrack> tracks = read_reply_tracks(kChart, SearchKind::chart);
  ASSERT_EQ(tracks.size(), 3u);  // the track without names is left out
  EXPECT_EQ(tracks[0].title, u"Paper Moon Parade");
  EXPECT_EQ(tracks[0].artist, u"The Lanterns");
  EXPECT_EQ(tracks[0].cover_address, u"http://ws.audioscrobbler.com/serve/34s/lt01.png");
  // Decimal (&#251;) and hexadecimal (&#xE9;) references decode alike, to û and é.
  EXPECT_EQ(tracks[1].title, u"Crème Brûlée");
  EXPECT_EQ(tracks[1].artist, u"Zoë & The Foxes");
  EXPECT_EQ(tracks[1].cover_address, u"");  // no small image: it does not borrow the next one
  EXPECT_EQ(tracks[2].title, u"Last One");
  EXPECT_EQ(tracks[2].cover_address, u"http://ws.audioscrobbler.com/serve/34s/s14.jpg");
}

// A track with a small picture has a cover, taken in the size that fills the row icon on the
// screen: the smallest image at least that wide, else the largest there is.
TEST(LastFmReplyTest, TheCoverComesInTheSizeTheScreenNeeds) {
  // The first track offers four sizes, the second only the small one, and the third a large one
  // but no small one.
  const std::u16string_view reply =
      u"<lfm status=\"ok\"><results><trackmatches>\n"
      u"<track><name>A</name><artist>B</artist>\n"
      u"<image size=\"small\">http://i/34.png</image>\n"
      u"<image size=\"medium\">http://i/64.png</image>\n"
      u"<image size=\"large\">http://i/174.png</image>\n"
      u"<image size=\"extralarge\">http://i/300.png</image>\n</track>\n"
      u"<track><name>C</name><artist>D</artist>\n"
      u"<image size=\"small\">http://i/only34.png</image></track>\n"
      u"<track><name>E</name><artist>F</artist>\n"
      u"<image size=\"large\">http://i/no-small.png</image></track>\n"
      u"</trackmatches></results></lfm>";
  const struct {
    double ratio;
    int pixels;
    const char16_t* cover;
  } cases[] = {
      {1.0, 32, u"http://i/34.png"},
      {1.25, 40, u"http://i/64.png"},
      {1.5, 48, u"http://i/64.png"},
      {2.0, 64, u"http://i/64.png"},
      {3.0, 96, u"http://i/174.png"},
      {10.0, 320, u"http://i/300.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icon_pixels(c.ratio), c.pixels) << c.ratio;
    const std::vector<ReplyTrack> tracks =
        read_reply_tracks(reply, SearchKind::track, icon_pixels(c.ratio));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].cover_address, c.cover) << c.ratio;
    // With only the small image there is nothing larger to choose, so it is kept at every ratio.
    EXPECT_EQ(tracks[1].cover_address, u"http://i/only34.png") << c.ratio;
    // Without a small image there is no cover, even though a large one is offered.
    EXPECT_EQ(tracks[2].cover_address, u"") << c.ratio;
  }
}

// "Nothing found" and "Last.fm cannot be reached" are told apart by whether Last.fm answered.
TEST(LastFmReplyTest, OnlyLastFmsOwnAnswerCountsAsAnswered) {
  const struct {
    std::u16string_view reply;
    bool answered;
  } cases[] = {
      {u"<?xml version=\"1.0\"?>\n<lfm status=\"ok\">\n<results></results></lfm>\n", true},
      {u"<lfm status=\"failed\"><error code=\"6\">Track not found</error></lfm>", true},
      {u"<lfm status=\"failed\"><error code=\"10\">Invalid API key</error></lfm>", true},
      {u"<lfm status=\"failed\"><error code=\"11\">Service Offline</error></lfm>", false},
      {u"<lfm status=\"failed\"><error code=\"16\">Temporary error</error></lfm>", false},
      {u"<lfm status=\"failed\"><error code=\"29\">Rate limit exceeded</error></lfm>", false},
      {u"<lfm status=\"ok\"><results><trackmatches><track><name>A", false},  // cut off
      {u"<html><body>502 Bad Gateway</body></html>", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    // &c - cases is the row's index, so a failure names the row that broke.
    EXPECT_EQ(lastfm_answered(c.reply), c.answered) << (&c - cases);
  }
}

TEST(LastFmReplyTest, ReadsASearch) {
  // Search replies put the artist's name directly in the artist element, with no nested name.
  const std::u16string_view search =
      u"<results for=\"x\"><trackmatches>\n"
      u"<track>\n<name>Holloway Road</name>\n<artist>Marla Quint</artist>\n<url>u</url>\n"
      u"<image size=\"small\">http://a/s02.png</image>\n</track>\n"
      u"<track>\n<name>Don&#39;t Wake the Garden</name>\n<artist>Guns &#39;n&#39; Petals</artist>\n"
      u"</track>\n"
      u"<track>\n<name>Title Only</name>\n<artist></artist>\n</track>\n"
      u"</trackmatches></results>";
  const std::vector<ReplyTrack> tracks = read_reply_tracks(search, SearchKind::track);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].artist, u"Marla Quint");
  EXPECT_EQ(tracks[0].title, u"Holloway Road");
  EXPECT_EQ(tracks[0].cover_address, u"http://a/s02.png");
  // &#39; decodes to an apostrophe in artists and titles alike.
  EXPECT_EQ(tracks[1].artist, u"Guns 'n' Petals");
  EXPECT_EQ(tracks[1].title, u"Don't Wake the Garden");
  EXPECT_EQ(tracks[2].title, u"Title Only");  // the main loop drops it for its empty artist
  EXPECT_EQ(tracks[2].artist, u"");
}

// A name is XML text, decoded once: its references, and nothing else. A "%", a "+" or a
// reference that decoding brings out is part of the name.
TEST(LastFmReplyTest, NamesAreXmlTextDecodedOnce) {
  // Each written text serves as both title and artist, so both fields go through the same
  // decoding.
  const struct {
    std::u16string_view written;
    std::u16string_view name;
  } cases[] = {
      {u"100% Rain", u"100% Rain"},
      {u"C# &amp; the +Plus Signs", u"C# & the +Plus Signs"},
      {u"50/50 + 1", u"50/50 + 1"},
      {u"%41", u"%41"},
      {u"M%C3%A4dchen", u"M%C3%A4dchen"},
      {u"&amp;#65; &amp;amp;", u"&#65; &amp;"},
      {u"&lt;b&gt; &quot;x&quot; &apos;y&apos;", u"<b> \"x\" 'y'"},
      {u"Caf&#233; &#x1F3B5; &#XE9;", u"Caf\u00E9 \U0001F3B5 \u00E9"},
      {u"&#0; &#xD800; &#x110000; &#99999999999;", u"\uFFFD \uFFFD \uFFFD \uFFFD"},
      {u"&eacute; &nbsp; & &; &#; &#x; &#12a;", u"&eacute; &nbsp; & &; &#; &#x; &#12a;"},
      {u"<![CDATA[a &amp; b]]>", u"a &amp; b"},
  };
  for (const auto& c : cases) {
    const std::u16string reply = u"<track><name>" + std::u16string(c.written) + u"</name><artist>" +
                                 std::u16string(c.written) + u"</artist></track>";
    const std::vector<ReplyTrack> tracks = read_reply_tracks(reply, SearchKind::track);
    // utf16_to_utf8 makes the UTF-16 case printable in the failure message.
    ASSERT_EQ(tracks.size(), 1u) << text::utf16_to_utf8(c.written);
    EXPECT_EQ(tracks[0].title, c.name) << text::utf16_to_utf8(c.written);
    EXPECT_EQ(tracks[0].artist, c.name) << text::utf16_to_utf8(c.written);
  }
}

// Names may carry any code once decoded; none of them reaches the song list, the pages or the
// agent's job text. Only covers at outside web addresses are kept (a page shows them).
TEST(LastFmReplyTest, NamesLoseTheirControlCharactersAndCoversMustBeOutsideAddresses) {
  // Raw control characters and those that appear only after decoding a reference are treated
  // alike.
  const std::u16string_view search =
      u"<results><trackmatches>\n"
      u"<track><name>Second&#1;Message&#x3;&#7;</name><artist>The\x01"
      u"Forgers&#2;</artist>"
      u"<image size=\"small\">http://127.0.0.1:18765/admin/delete?all=1</image></track>\n"
      u"<track><name>Tab\tLine&#10;End&#127;</name><artist>A&#2;B</artist>"
      u"<image size=\"small\">file:///home/user/voice-memo.wav</image></track>\n"
      u"<track><name>Plain</name><artist>Artist</artist>"
      u"<image size=\"small\">http://covers.example/a%03b.png</image></track>\n"
      u"<track><name>Kept</name><artist>Artist</artist>"
      u"<image size=\"small\">https://covers.example/k.png</image></track>\n"
      u"</trackmatches></results>";
  const std::vector<ReplyTrack> tracks = read_reply_tracks(search, SearchKind::track);
  ASSERT_EQ(tracks.size(), 4u);
  // Each control character becomes one space: &#1; gives the space between the words, and &#x3;
  // and &#7; give the two at the end.
  EXPECT_EQ(tracks[0].title, u"Second Message  ");
  EXPECT_EQ(tracks[0].artist, u"The Forgers ");
  // Neither the loopback address nor the file address is kept as a cover, but the track itself is
  // still listed.
  EXPECT_EQ(tracks[0].cover_address, u"");
  // Tab, &#10; and &#127; count as control characters as well.
  EXPECT_EQ(tracks[1].title, u"Tab Line End ");
  EXPECT_EQ(tracks[1].artist, u"A B");
  EXPECT_EQ(tracks[1].cover_address, u"");
  // A cover address is taken as written (it is not decoded): an escape in it is no control.
  EXPECT_EQ(tracks[2].cover_address, u"http://covers.example/a%03b.png");
  // https addresses are kept just as http ones are.
  EXPECT_EQ(tracks[3].cover_address, u"https://covers.example/k.png");
  // The track's length goes into the job text as well.
  EXPECT_EQ(duration_in_reply(u"<duration>232000\x01"
                              u"evil\x03</duration>"),
            u"232000 evil ");
}

TEST(LastFmReplyTest, AMalformedReplyListsWhatItCan) {
  const struct {
    const char* what;
    std::u16string_view reply;
    size_t tracks;
  } cases[] = {
      {"cut off inside the second track",
       u"<track><name>A</name><artist>B</artist></track><track><name>C</name><art", 2},
      {"no closing tags", u"<track><name>A<artist>B", 0},
      {"tracks without names", u"<track></track><track></track>", 0},
      {"a track inside a track", u"<track><name>A</name><track><name>B</name><artist>C</artist>",
       2},
      {"an error reply", u"<lfm status=\"failed\"><error code=\"10\">Invalid API key</error></lfm>",
       0},
      {"no reply", u"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_reply_tracks(c.reply, SearchKind::track).size(), c.tracks) << c.what;
    // The chart reading only has to return; its result is not checked.
    read_reply_tracks(c.reply, SearchKind::chart);  // and never fails
  }
}

}  // namespace
}  // namespace qv::ui
