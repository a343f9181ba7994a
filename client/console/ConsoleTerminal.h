#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>

namespace qv::console {

// The console's input and output: the typed lines are read on a thread of
// its own and handed over one by one (and the end of input); the console's
// lines are written whole, from any thread.
//
// On a terminal (standard input and output both one) the line being typed
// is edited with GNU readline (history, the usual keys), and a line written
// while the user types goes above the prompt, the prompt and the typed text
// drawn again below it. With standard input on a terminal the next line is
// read only once the console has handled the last one (resume()), so that
// a password it asks for in between is read unseen, whatever was typed
// ahead. Elsewhere (pipes, files) lines are read and written as they come.
//
// The terminal's settings belong to the reading thread alone, which puts
// back what it found when it stops.
class ConsoleTerminal {
 public:
  struct Handlers {
    // A typed line, without its line break. On the reading thread.
    std::function<void(std::string)> line;
    // The end of input. On the reading thread, once.
    std::function<void()> ended;
    // Whether a typed line may be kept in the history (a line that carries
    // a password may not). Null: every line.
    std::function<bool(const std::string&)> keep;
  };

  explicit ConsoleTerminal(Handlers handlers);
  // Stops first.
  ~ConsoleTerminal();
  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  // Starts the reading thread; false (errno set) when it cannot.
  bool start();
  // Ends the reading thread, even while it waits for input, and puts the
  // terminal back. Lines said afterwards are written at once.
  void stop();

  // Whether prompts are shown: a terminal on both sides.
  bool editsLines() const { return mEditor; }

  // Any thread: one line of output.
  void say(const std::string& line);
  // Any thread: the prompt of the lines to come, shown at once in place of
  // the one shown.
  void setPrompt(const std::string& prompt);
  // The next typed line is a secret: read unseen (where standard input is
  // a terminal) and kept out of the history; `question` asks for it.
  void askSecret(const std::string& question);
  // The last line handed over has been handled: the next may be read.
  void resume();

 private:
  struct Event {
    enum class Kind { kSay, kPrompt, kSecret, kResume, kStop } kind;
    std::string text;
  };

  void post(Event event);
  // One whole line on standard output.
  static void write(const std::string& line);
  void run();
  void handle(const Event& event);
  void readInput();
  // Hands over the lines read while reading is allowed, then the end.
  void deliverPending();
  void deliver(std::string line);
  // Readline's.
  static void onEditedLine(char* line);
  void installEditor();
  void removeEditor();
  void redraw(const std::string* above);
  void fitScreen();
  void hideTyping(bool hidden);

  const Handlers mHandlers;
  const bool mTerminalInput;
  const bool mEditor;
  int mWake[2] = {-1, -1};
  std::thread mThread;

  std::mutex mLock;
  std::deque<Event> mEvents;  // guarded by mLock
  bool mRunning = false;      // guarded by mLock

  // The reading thread's.
  bool mReading = false;
  bool mInputClosed = false;
  bool mEnded = false;
  bool mSecretNext = false;
  bool mSecret = false;  // the line being read is one
  bool mEditorInstalled = false;
  std::string mPrompt;
  std::string mQuestion;
  std::string mPending;  // typed bytes not yet a line (without the editor)
  std::optional<termios> mEchoing;  // the settings before typing was hidden
};

}  // namespace qv::console
