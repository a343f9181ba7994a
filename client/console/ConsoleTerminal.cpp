#include "client/console/ConsoleTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

// After the standard headers: readline's use FILE.
#include <readline/history.h>
#include <readline/readline.h>

namespace qv::console {
namespace {

// Readline keeps one line editor per process: the terminal whose thread
// edits lines, for readline's callback.
ConsoleTerminal* gEditing = nullptr;
// Typed lines the history keeps, for the session only: none are written to
// a file, since a line may carry a password.
constexpr int kHistoryLines = 500;

}  // namespace

ConsoleTerminal::ConsoleTerminal(Handlers handlers)
    : mHandlers(std::move(handlers)),
      mTerminalInput(::isatty(STDIN_FILENO) == 1),
      mEditor(mTerminalInput && ::isatty(STDOUT_FILENO) == 1) {}

ConsoleTerminal::~ConsoleTerminal() {
  stop();
  for (const int fd : mWake) {
    if (fd >= 0) ::close(fd);
  }
}

bool ConsoleTerminal::start() {
  if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mRunning = true;
  }
  // A terminal's first line waits for the first prompt.
  mReading = !mTerminalInput;
  mThread = std::thread([this] { run(); });
  return true;
}

void ConsoleTerminal::stop() {
  if (!mThread.joinable()) return;
  post({Event::Kind::kStop, {}});
  mThread.join();
  std::deque<Event> left;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mRunning = false;
    left.swap(mEvents);
  }
  for (const Event& event : left) {
    if (event.kind == Event::Kind::kSay) write(event.text);
  }
}

void ConsoleTerminal::say(const std::string& line) {
  // Without the editor nothing else draws on the terminal: lines go out at
  // once, from whichever thread says them.
  if (!mEditor) return write(line);
  post({Event::Kind::kSay, line});
}

void ConsoleTerminal::setPrompt(const std::string& prompt) {
  if (mEditor) post({Event::Kind::kPrompt, prompt});
}

void ConsoleTerminal::askSecret(const std::string& question) {
  // The editor shows the question as the prompt; elsewhere it is a line.
  if (!mEditor) write(question);
  if (mTerminalInput) post({Event::Kind::kSecret, question});
}

void ConsoleTerminal::resume() {
  if (mTerminalInput) post({Event::Kind::kResume, {}});
}

void ConsoleTerminal::post(Event event) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mRunning) {
      mEvents.push_back(std::move(event));
      queued = true;
    }
  }
  if (!queued) {
    // Not running: a line is written at once, the rest means nothing now.
    if (event.kind == Event::Kind::kSay) write(event.text);
    return;
  }
  const char wake = 1;
  while (::write(mWake[1], &wake, 1) < 0 && errno == EINTR) {
  }
}

void ConsoleTerminal::write(const std::string& line) {
  static std::mutex output;
  std::lock_guard<std::mutex> lock(output);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ConsoleTerminal::run() {
  if (mEditor) {
    rl_readline_name = "quaver-console";
    // Signals are the program's; the environment is read by other threads.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_change_environment = 0;
    rl_instream = stdin;
    rl_outstream = stdout;
    rl_initialize();
    // Chinese is typed and shown as it is, whatever the locale says.
    rl_variable_bind("input-meta", "on");
    rl_variable_bind("output-meta", "on");
    rl_variable_bind("convert-meta", "off");
    stifle_history(kHistoryLines);
    // From now on the terminal is the editor's: nothing typed is shown
    // until it is read.
    installEditor();
  }
  for (;;) {
    const bool input = mReading && !mInputClosed;
    pollfd waits[2] = {{mWake[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(waits, input ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[0].revents != 0) {
      char drained[64];
      while (::read(mWake[0], drained, sizeof drained) > 0) {
      }
      std::deque<Event> events;
      {
        std::lock_guard<std::mutex> lock(mLock);
        events.swap(mEvents);
      }
      const auto stopAt = std::find_if(events.begin(), events.end(),
                                       [](const Event& event) { return event.kind == Event::Kind::kStop; });
      std::for_each(events.begin(), stopAt, [this](const Event& event) { handle(event); });
      if (stopAt != events.end()) {
        // What came after the stop is written by stop().
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.insert(mEvents.begin(), std::next(stopAt), events.end());
        break;
      }
    }
    if (input && mReading && waits[1].revents != 0) readInput();
  }
  if (mEditorInstalled) {
    // The prompt goes, so that what follows starts on a line of its own.
    rl_clear_visible_line();
    std::fflush(stdout);
    removeEditor();
  }
  hideTyping(false);
}

void ConsoleTerminal::handle(const Event& event) {
  switch (event.kind) {
    case Event::Kind::kSay:
      redraw(&event.text);
      break;
    case Event::Kind::kPrompt:
      mPrompt = event.text;
      if (mEditorInstalled) {
        rl_set_prompt(mPrompt.c_str());
        redraw(nullptr);
      }
      break;
    case Event::Kind::kSecret:
      mSecretNext = true;
      mQuestion = event.text;
      break;
    case Event::Kind::kResume:
      mReading = true;
      if (std::exchange(mSecretNext, false)) {
        mSecret = true;
        if (mEditor) {
          if (mEditorInstalled) {
            rl_clear_visible_line();
            removeEditor();
          }
          std::fputs((mQuestion + " ").c_str(), stdout);
          std::fflush(stdout);
        }
        hideTyping(true);
      } else if (mEditor && !mEditorInstalled) {
        installEditor();
      } else if (mEditorInstalled) {
        rl_set_prompt(mPrompt.c_str());
        redraw(nullptr);
      }
      deliverPending();
      break;
    case Event::Kind::kStop:
      break;
  }
}

void ConsoleTerminal::readInput() {
  if (mEditorInstalled) {
    fitScreen();
    rl_callback_read_char();
    return;
  }
  char buffer[4096];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count <= 0) {
    mInputClosed = true;
  } else {
    std::string bytes(buffer, static_cast<std::size_t>(count));
    // A line typed ahead while the editor had the terminal ends in a
    // carriage return, which only the editor turns into a line feed.
    if (mTerminalInput) std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    mPending += bytes;
  }
  deliverPending();
}

void ConsoleTerminal::deliverPending() {
  while (mReading) {
    if (const std::size_t end = mPending.find('\n'); end != std::string::npos) {
      std::string line = mPending.substr(0, end);
      mPending.erase(0, end + 1);
      deliver(std::move(line));
    } else if (!mInputClosed || mEnded) {
      return;
    } else if (!mPending.empty()) {
      // A last line without its line feed counts too.
      deliver(std::exchange(mPending, {}));
    } else {
      mEnded = true;
      hideTyping(false);
      mHandlers.ended();
    }
  }
}

void ConsoleTerminal::deliver(std::string line) {
  if (mTerminalInput) mReading = false;
  if (std::exchange(mSecret, false)) {
    hideTyping(false);
    // The line ends below the question, whether it was typed while asked
    // or before.
    if (mEditor) write({});
  }
  mHandlers.line(std::move(line));
}

void ConsoleTerminal::onEditedLine(char* line) {
  ConsoleTerminal& self = *gEditing;
  if (line == nullptr) {
    self.mInputClosed = true;
    self.deliverPending();
    return;
  }
  std::string text(line);
  std::free(line);
  if (!text.empty() && (!self.mHandlers.keep || self.mHandlers.keep(text))) add_history(text.c_str());
  // No prompt until the console has handled the line and says which.
  rl_set_prompt("");
  self.deliver(std::move(text));
}

void ConsoleTerminal::installEditor() {
  gEditing = this;
  fitScreen();
  rl_callback_handler_install(mPrompt.c_str(), onEditedLine);
  mEditorInstalled = true;
}

void ConsoleTerminal::removeEditor() {
  rl_callback_handler_remove();
  mEditorInstalled = false;
}

void ConsoleTerminal::redraw(const std::string* above) {
  if (mEditorInstalled) {
    fitScreen();
    rl_clear_visible_line();
    if (above != nullptr) write(*above);
    rl_on_new_line();
    rl_redisplay();
    std::fflush(stdout);
  } else if (above != nullptr && mSecret && mEditor) {
    // The cursor stands after the question, typing unseen: the line goes
    // below it and the question is asked again.
    std::fputc('\n', stdout);
    write(*above);
    std::fputs((mQuestion + " ").c_str(), stdout);
    std::fflush(stdout);
  } else if (above != nullptr) {
    write(*above);
  }
}

void ConsoleTerminal::fitScreen() {
  // Readline is not told of a resize (its signal handler is off, the
  // signals being the program's): the size is looked at before each use.
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return;
  int rows = 0;
  int columns = 0;
  rl_get_screen_size(&rows, &columns);
  if (rows != size.ws_row || columns != size.ws_col) rl_set_screen_size(size.ws_row, size.ws_col);
}

void ConsoleTerminal::hideTyping(bool hidden) {
  if (hidden) {
    termios settings{};
    if (mEchoing || ::tcgetattr(STDIN_FILENO, &settings) != 0) return;
    mEchoing = settings;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // Where the terminal is not where the console writes, the line break
    // typed is all it shows.
    if (!mEditor) settings.c_lflag |= ECHONL;
    // Whatever was typed ahead stays to be read: it is the secret.
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &settings);
  } else if (mEchoing) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &*mEchoing);
    mEchoing.reset();
  }
}

}  // namespace qv::console
