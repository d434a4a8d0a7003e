// www.mixtape.example, a music blog that shows every catalog playlist in four kinds of pages,
// each naming the songs in its own way:
//   "/charts/<id>.html"     a table of plain cells, the song's reading ">Artist - Title<";
//   "/playlists/<id>.html"  a table with artist and title in cells of their own, the title cell
//                           marked headers="pltab1title";
//   "/tapes/<id>.html"      a list of links whose title attributes read "Artist - Title";
//   "/clips/<id>.html"      clip links whose title attributes read "Artist  Title-Video" (two
//                           spaces).
// "/" lists them all. The empty playlist gives pages without songs. No other text of the pages
// holds " - ", so the songs are the only "artist - title" texts a reader finds; and no attribute
// stands within 20 characters before a chart's song, where a reader that learns the most
// frequent marker in front of the songs would take the attribute's for it.
#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

enum class Form { chart, split_table, tape, clips };

struct PageKind {
  std::string_view folder;
  Form form;
  std::string_view label;
};

constexpr PageKind kKinds[] = {{"/charts/", Form::chart, "chart"},
                               {"/playlists/", Form::split_table, "playlist"},
                               {"/tapes/", Form::tape, "tape"},
                               {"/clips/", Form::clips, "clips"}};

std::string head(std::string_view title) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(title) +
         " | Mixtape</title>\n</head>\n<body>\n<div class=\"nav\"><a "
         "href=\"/\">Mixtape</a></div>\n";
}

constexpr const char* kFoot = "<div class=\"foot\">Mixtape &copy; 2011</div>\n</body>\n</html>\n";

std::string songs_html(const Catalog& catalog, const Playlist& p, Form form) {
  if (p.songs.empty()) return "<p class=\"empty\">No songs here yet.</p>\n";
  std::string out;
  switch (form) {
    case Form::chart:
      out = "<table class=\"chart\">\n<tr><th>#</th><th>Song</th><th>Weeks</th></tr>\n";
      break;
    case Form::split_table:
      out =
          "<table class=\"pltab\">\n<tr><th id=\"pltab1artist\">Artist</th><th "
          "id=\"pltab1title\">Title</th></tr>\n";
      break;
    case Form::tape:
      out = "<ul class=\"tape\">\n";
      break;
    case Form::clips:
      out = "<div class=\"clips\">\n";
      break;
  }
  for (std::size_t i = 0; i < p.songs.size(); ++i) {
    const Song& s = catalog.songs[p.songs[i]];
    const std::string artist = html_escape(s.artist);
    const std::string title = html_escape(s.title);
    const std::string n = std::to_string(i + 1);
    switch (form) {
      case Form::chart:
        out += "<tr><td>" + n + "</td><td>" + artist + " - " + title + "</td><td>" +
               std::to_string(1 + (i * 7 + 3) % 9) + "</td></tr>\n";
        break;
      case Form::split_table:
        out += "<tr><td headers=\"pltab1artist\">" + artist + "</td><td headers=\"pltab1title\">" +
               title + "</td></tr>\n";
        break;
      case Form::tape:
        out += "<li><a href=\"/songs/" + s.id + ".html\" title=\"" + artist + " - " + title +
               "\">" + title + "</a> <span class=\"artist\">" + artist + "</span></li>\n";
        break;
      case Form::clips:
        out += "<div class=\"clip\"><a href=\"/clip/" + s.id + ".html\" title=\"" + artist + "  " +
               title + "-Video\"><img src=\"/thumbs/" + s.id + ".jpg\" alt=\"\"></a><span>" +
               title + "</span></div>\n";
        break;
    }
  }
  out += form == Form::tape ? "</ul>\n" : form == Form::clips ? "</div>\n" : "</table>\n";
  return out;
}

std::string index(const Catalog& catalog) {
  std::string out = head("Playlists") + "<h1>Playlists</h1>\n<ul class=\"playlists\">\n";
  for (const Playlist& p : catalog.playlists) {
    out += "<li>" + html_escape(p.name) + ":";
    for (const PageKind& k : kKinds) {
      out +=
          " <a href=\"" + std::string(k.folder) + p.id + ".html\">" + std::string(k.label) + "</a>";
    }
    out += "</li>\n";
  }
  return out + "</ul>\n" + kFoot;
}

}  // namespace

bool serve_mixtape(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const std::string_view path = raw_path(req);
  if (path == "/" || path == "/index.html") {
    res.set_content(index(site.catalog), kHtml);
    return true;
  }
  for (const PageKind& k : kKinds) {
    std::string_view name = path;
    if (name.substr(0, k.folder.size()) != k.folder) continue;
    name.remove_prefix(k.folder.size());
    if (name.size() <= 5 || name.substr(name.size() - 5) != ".html") return false;
    const Playlist* p = find_playlist(site.catalog, name.substr(0, name.size() - 5));
    if (!p) return false;
    res.set_content(head(html_escape(p->name)) + "<h1>" + html_escape(p->name) + "</h1>\n" +
                        songs_html(site.catalog, *p, k.form) + kFoot,
                    kHtml);
    return true;
  }
  return false;
}

}  // namespace qv::web
