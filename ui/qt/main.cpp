// quaverly [PROGRAM-PATH] | --help | --version: the desktop program. It makes its data folder
// the working directory, runs once per user, and shows a small search window whose song list
// (in the player window above it) fills from Last.fm as the user types. A song opened in the
// list is resolved by trawlex (started from the data folder) and the central server; its pages
// come from the program's own page server on 127.0.0.1 (port 3050, or a free one when that is
// taken) into the embedded browser, which fetches nothing from anywhere else. It speaks the
// user's language where it has a translation (translation.h). --help and --version print and
// end without a display.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/browser_identity.h"
#include "common/web_session.h"
#include "platform/process/process.h"
#include "ui/core/app/desktop.h"
#include "ui/core/app/hosts.h"
#include "ui/core/app/instance_socket.h"
#include "ui/core/app/trace.h"
#include "ui/core/lastfm/lastfm_search.h"
#include "ui/core/settings/folders.h"
#include "ui/core/settings/language_code.h"
#include "ui/core/settings/program_files.h"
#include "ui/core/settings/settings_file.h"
#include "ui/core/songs/song_resolution.h"
#include "ui/qt/browser_fence.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/pictures.h"
#include "ui/qt/qt_port.h"
#include "ui/qt/single_instance.h"
#include "ui/qt/translation.h"
#include "ui/qt/windows.h"

namespace {

using namespace qv::ui;

constexpr int kCycleMs = 20;

// Starts "ostler" from the data folder once; a missing one changes nothing.
void start_ostler(const std::string& data) {
  const std::string ostler = data + "ostler";
  struct stat info;
  if (stat(ostler.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      access(ostler.c_str(), X_OK) == 0) {
    qv::process::start_detached(ostler, {});
  }
}

// What the command line asks for: the program path, or to print something and end.
struct CommandLine {
  std::string program_path;  // empty: the running program's own file
  enum { run, help, version, wrong } action = run;
  std::string wrong_argument;
};

CommandLine read_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::help;
    } else if (arg == "--version") {
      if (line.action == CommandLine::run) line.action = CommandLine::version;
    } else if ((arg.starts_with("-") && arg != "-") || !line.program_path.empty()) {
      line.action = CommandLine::wrong;
      line.wrong_argument = arg;
      return line;
    } else {
      line.program_path = arg;
    }
  }
  return line;
}

// --help and --version print in the user's language and end, without a display.
int print_and_end(const CommandLine& line, int argc, char** argv) {
  QCoreApplication app(argc, argv);
  install_translations(app, running_program_folder());
  if (line.action == CommandLine::version) {
    std::printf("%s\n", qPrintable(version_text()));
    return 0;
  }
  if (line.action == CommandLine::help) {
    std::printf("%s", qPrintable(usage_text()));
    return 0;
  }
  std::fprintf(stderr, "%s\n%s",
               qPrintable(QCoreApplication::translate("Dialogs", "quaverly: unknown argument %1")
                              .arg(QString::fromLocal8Bit(line.wrong_argument.c_str()))),
               qPrintable(usage_text()));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command_line = read_command_line(argc, argv);
  if (command_line.action != CommandLine::run) return print_and_end(command_line, argc, argv);
  Trace& trace = Trace::program();

  // The program path (autostart), and the data folder as the working directory.
  const std::string program_path =
      command_line.program_path.empty() ? running_program_path() : command_line.program_path;
  const std::string data = data_folder();
  std::error_code ignored;
  std::filesystem::create_directories(data, ignored);
  if (chdir(data.c_str()) != 0) std::perror(data.c_str());

  // One program per user: a running one shows its search window instead.
  const InstancePlace instance_place = instance_socket_place(kSearchWindowTitle);
  if (ask_running_instance(instance_place.path)) return 0;
  if (instance_place.path.empty()) {
    std::fprintf(stderr, "quaverly: no folder of its own for the instance socket (%s)\n",
                 instance_place.error.c_str());
  }
  // trawlex, the plug-ins and the pictures: links to the installed ones.
  link_running_program_files(data, trace);

  const std::u16string language = language_code(locale_names(user_locale_name()));
  trace.write("language", language);

  auto channel = std::make_shared<SearchChannel>();
  channel->session = qv::open_web_session(qv::compose_browser_identity(qv::default_random()));
  // Last.fm (and the rest the program asks) gets this long to answer before it counts as out
  // of reach.
  qinet_set_timeouts(channel->session, kLastFmWaitMs, kLastFmWaitMs);
  channel->api_base = std::u16string(kLastFmApiBase);

  const Settings settings = read_settings(settings_file_path());
  DesktopConfig config;
  config.program_path = program_path;
  config.user_autostart_folder = user_autostart_folder();
  config.system_autostart_folder = system_autostart_folder();
  config.settings_path = settings_file_path();
  config.language = language;
  config.data_folder = data;

  start_ostler(data);

  // The browser's engine refuses to run as root inside its sandbox.
  if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
  // The page server on 3050, or on a free port when another program (another user's) has that.
  PageServer page_server;
  if (page_server.listen_on_own_port()) {
    trace.write("page-server listening 127.0.0.1:" + std::to_string(page_server.port()));
  } else {
    trace.write("page-server not listening: " + page_server.error());
    std::fprintf(stderr, "quaverly: the page server cannot listen: %s\n",
                 page_server.error().c_str());
  }
  const uint16_t page_port = page_server.listening() ? page_server.port() : kPageServerPort;

  // Screen readers read the song pages too: the browser engine builds a page's accessibility
  // tree on Linux only when asked to (it costs nothing while no screen reader listens).
  if (!std::getenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
    setenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1", 1);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  trace.write("texts in",
              install_translations(app, running_program_folder()).toStdU16String());
  install_window_accessibility();

  const Pictures pictures = Pictures::load();
  const Windows windows = Windows::create(pictures.search_window, pictures.player_window,
                                          QString::fromStdString(data + "loader.gif"));
  config.search_window_size = {windows.search->width(), windows.search->height()};
  config.player_window_size = {windows.player->width(), windows.player->height()};
  windows.search->on_first_paint = [&trace] { trace.write("search-window painted"); };

  // Covers in the size that fills a row icon on this screen.
  channel->pixel_ratio = app.devicePixelRatio();

  std::unique_ptr<Desktop> desktop;
  QtPort port(windows, pictures, [&desktop](WindowEvent event) { desktop->post(event); });
  // The tray's events come from the event loop, once the main loop is there.
  config.tray = port.add_tray_icon();
  trace.write(config.tray ? "tray added" : "tray none");
  desktop = std::make_unique<Desktop>(
      port, config, channel,
      [channel](SearchKind kind, const std::u16string& text, int generation, bool at_once) {
        start_search_thread(channel, kind, text, generation, at_once);
      },
      trace);
  port.video_address_of = [&desktop](std::u16string_view url) {
    return desktop->video_address(url);
  };

  windows.page->accept = [&desktop](const QUrl& url) {
    return desktop->accept_browser_address(url.toString(QUrl::FullyEncoded).toStdU16String());
  };
  // The browser fetches from the page server alone.
  BrowserFence::install(windows.page, page_port)->on_blocked = [&trace](const QUrl& url) {
    trace.write("browser blocked", url.toString(QUrl::FullyEncoded).toStdU16String());
  };
  QObject::connect(windows.browser, &QWebEngineView::loadFinished, [&windows, &trace](bool ok) {
    // A refused navigation (a page button) ends its load unsuccessfully: nothing to note.
    if (ok) {
      trace.write("browser loaded",
                  windows.browser->url().toString(QUrl::FullyEncoded).toStdU16String());
    }
  });
  SongResolver resolver(program_services(channel, data, page_port), channel, trace);
  desktop->set_song_opener([&resolver](SongEntry& entry) { resolver.start(entry); });

  InstanceServer instance;
  instance.listen(
      instance_place.path, [&desktop] { desktop->post({EventKind::raise_requested}); },
      [&trace](const std::string& whose) { trace.write("instance socket refused " + whose); });
  trace.write("instance socket " + (instance_place.path.empty() ? "none: " + instance_place.error
                                                                : instance_place.path));
  port.build_menus(config.tray);
  desktop->set_page_server(&page_server);
  desktop->start(settings);

  QTimer loop;
  loop.setTimerType(Qt::PreciseTimer);
  QObject::connect(&loop, &QTimer::timeout, [&] {
    desktop->cycle(Desktop::Clock::now());
    if (!desktop->exit_requested()) return;
    loop.stop();
    desktop->save_settings();
    port.remove_tray_icon();
    delete windows.parent;  // the player, search and parent windows
    trace.write("exit");
    std::fflush(nullptr);
    // Search threads may still be running; they end with the process.
    std::_Exit(0);
  });
  loop.start(kCycleMs);
  return app.exec();
}
