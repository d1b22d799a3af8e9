// Stands in for headless Chromium in the tests of launcher-pack.exe check --browser, where no
// Windows Chromium can be had: it reads the protocol's commands from the C runtime's
// descriptor 3 and answers on 4, NUL after each message, as Chromium does for the
// conversation that the check holds. It opens the page that Page.navigate names from its
// file: URL (a URL it cannot open is a failed navigation, as in Chromium), reports a
// Runtime.exceptionThrown at the line of a page's `throw new Error("...")`, in the page's
// canonical URL as Chromium does, and fires the load event, except on a page that says
// "fake-chromium: no load event".
//
// Like Chromium it starts a helper process ("--type=renderer"), which holds a file of the
// profile open and waits, so that a run must end it before the profile can go. It appends
// "started<TAB>own path<TAB>own id<TAB>helper's id<TAB>--user-data-dir<TAB>TEMP" to the file
// that FAKE_CHROMIUM_LOG names. FAKE_CHROMIUM_END=navigate makes it write a fatal log line and
// exit with code 7 at the first Page.navigate; FAKE_CHROMIUM_END=keep, refuse the patterns
// that keep the pages to their folder. Each page must be in the folder of the pattern that
// its tab was kept to, or its navigation fails.
//
//   fake_chromium --alive ID   exits 0 while a process ID of this program's runs, else 1.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "win_text.h"

namespace {

using nlohmann::json;

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring Variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

std::vector<std::wstring> Arguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments(words, words + count);
  LocalFree(words);
  return arguments;
}

std::optional<std::wstring> Option(const std::vector<std::wstring>& arguments, const std::wstring& name) {
  for (const std::wstring& argument : arguments) {
    if (argument.starts_with(name + L"=")) return argument.substr(name.size() + 1);
  }
  return std::nullopt;
}

bool Has(const std::vector<std::wstring>& arguments, const std::wstring& flag) {
  for (const std::wstring& argument : arguments) {
    if (argument == flag) return true;
  }
  return false;
}

void AppendToLog(const std::string& line) {
  const std::wstring log = Variable(L"FAKE_CHROMIUM_LOG");
  if (log.empty()) return;
  for (int attempt = 0; attempt < 500; ++attempt) {
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
      return;
    }
    Sleep(10);
  }
}

// The helper: holds a file of the profile open, without sharing it, until it is ended.
int Helper(const std::wstring& held) {
  HANDLE file = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 8;
  Sleep(INFINITE);
  return 0;
}

DWORD StartHelper(const std::wstring& own, const std::wstring& profile) {
  std::wstring command_line = L"\"" + own + L"\" --type=renderer \"--hold=" + profile + L"\\held\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(own.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return 0;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return started.dwProcessId;
}

int Alive(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return 1;
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  const bool named = QueryFullProcessImageNameW(process, 0, image.data(), &size);
  image.resize(named ? size : 0);
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running && _wcsicmp(image.c_str(), OwnPath().c_str()) == 0 ? 0 : 1;
}

// The file that a file:///C:/... URL names, or nothing for another URL.
std::optional<std::wstring> PathOfUrl(const std::string& url) {
  const std::string scheme = "file:///";
  if (!url.starts_with(scheme)) return std::nullopt;
  std::string path;
  for (std::size_t at = scheme.size(); at < url.size(); ++at) {
    if (url[at] == '%' && at + 2 < url.size()) {
      path += static_cast<char>(std::strtol(url.substr(at + 1, 2).c_str(), nullptr, 16));
      at += 2;
    } else {
      path += url[at] == '/' ? '\\' : url[at];
    }
  }
  return e2e::Wide(path);
}

std::optional<std::string> ReadWhole(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

class Conversation {
 public:
  explicit Conversation(int out) : out_(out) {}

  void Take(const json& command) {
    const std::string method = command.value("method", "");
    const json params = command.value("params", json::object());
    const std::string session = command.value("sessionId", "");
    json result = json::object();
    std::vector<json> events;
    if (method == "Target.createBrowserContext") {
      result["browserContextId"] = "context-" + std::to_string(++made_);
    } else if (method == "Target.createTarget") {
      result["targetId"] = "target-" + std::to_string(++made_);
    } else if (method == "Target.attachToTarget") {
      const std::string id = "session-" + std::to_string(++made_);
      frames_[id] = params.value("targetId", "");
      result["sessionId"] = id;
    } else if (method == "Page.navigate") {
      if (Variable(L"FAKE_CHROMIUM_END") == L"navigate") {
        std::fputs("[1231/235959.000:FATAL:fake_chromium.cc(1)] the planted end of the browser.\n", stderr);
        std::fflush(stderr);
        std::exit(7);
      }
      // Chromium reports a page by its URL in canonical form, where a drive's letter is a capital.
      std::string url = params.value("url", "");
      if (url.size() > 9 && url.starts_with("file:///") && url[9] == ':') {
        url[8] = static_cast<char>(std::toupper(static_cast<unsigned char>(url[8])));
      }
      result = {{"frameId", frames_[session]}, {"loaderId", "loader-" + std::to_string(++made_)}};
      if (!Holds(kept_[session], url)) {
        result["errorText"] = "fake-chromium: the pattern the tab is kept to, " + kept_[session] + ", does not hold " + url;
        return Answer(command, result, events);
      }
      const std::optional<std::wstring> path = PathOfUrl(url);
      const std::optional<std::string> page = path ? ReadWhole(*path) : std::nullopt;
      if (!page) {
        result["errorText"] = "net::ERR_FILE_NOT_FOUND";
      } else {
        if (const std::size_t thrown = page->find("throw new Error(\""); thrown != std::string::npos) {
          const std::size_t words = thrown + 17;
          const std::string message = page->substr(words, page->find('"', words) - words);
          const auto line = std::count(page->begin(), page->begin() + static_cast<std::ptrdiff_t>(thrown), '\n');
          const std::size_t line_start = page->rfind('\n', thrown);
          const std::size_t column = line_start == std::string::npos ? thrown : thrown - line_start - 1;
          events.push_back({{"method", "Runtime.exceptionThrown"},
                            {"params",
                             {{"timestamp", 1.0},
                              {"exceptionDetails",
                               {{"exceptionId", 1},
                                {"text", "Uncaught"},
                                {"lineNumber", line},
                                {"columnNumber", column},
                                {"url", url},
                                {"exception",
                                 {{"type", "object"},
                                  {"subtype", "error"},
                                  {"className", "Error"},
                                  {"description", "Error: " + message + "\n    at " + url}}}}}}}});
        }
        if (page->find("fake-chromium: no load event") == std::string::npos) {
          events.push_back({{"method", "Page.loadEventFired"}, {"params", {{"timestamp", 2.0}}}});
        }
      }
    } else if (method == "Network.setBlockedURLs") {
      // As a Chromium would that knows no patterns that let a load through.
      if (Variable(L"FAKE_CHROMIUM_END") == L"keep") {
        json reply = {{"id", command.value("id", 0)}, {"sessionId", session},
                      {"error", {{"code", -32602}, {"message", "Invalid parameters"}}}};
        return Write(reply);
      }
      kept_[session] = params["urlPatterns"][0].value("urlPattern", "");
    } else if (method != "Target.disposeBrowserContext" && !method.ends_with(".enable") &&
               method != "Page.handleJavaScriptDialog" && method != "Fetch.failRequest") {
      json reply = {{"id", command.value("id", 0)},
                    {"error", {{"code", -32601}, {"message", "'" + method + "' wasn't found"}}}};
      if (!session.empty()) reply["sessionId"] = session;
      return Write(reply);
    }
    Answer(command, result, events);
  }

 private:
  void Answer(const json& command, const json& result, std::vector<json>& events) {
    const std::string session = command.value("sessionId", "");
    json reply = {{"id", command.value("id", 0)}, {"result", result}};
    if (!session.empty()) reply["sessionId"] = session;
    Write(reply);
    for (json& event : events) {
      event["sessionId"] = session;
      Write(event);
    }
  }

  // Whether a URL pattern of a folder's files, as the tool writes it, holds `url`: its
  // escapes undone, it is the URL's beginning and a '*'; a drive's colon left bare would
  // start a group's name, and Chromium would refuse the pattern.
  static bool Holds(const std::string& pattern, const std::string& url) {
    if (!pattern.starts_with("file://") || !pattern.ends_with("/*")) return false;
    std::string literal;
    for (std::size_t at = 7; at + 1 < pattern.size(); ++at) {
      if (pattern[at] == ':') return false;
      if (pattern[at] == '\\') ++at;
      literal += pattern[at];
    }
    return url.starts_with("file://" + literal);
  }

  void Write(const json& message) {
    std::string text = message.dump();
    text += '\0';
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const int put = _write(out_, at, static_cast<unsigned>(left));
      if (put <= 0) std::exit(5);
      at += put;
      left -= static_cast<std::size_t>(put);
    }
  }

  int out_;
  int made_ = 0;
  std::map<std::string, std::string> kept_;  // by session, the pattern of its folder
  std::map<std::string, std::string> frames_;  // by session
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::vector<std::wstring> arguments = Arguments();
  if (arguments.size() == 3 && arguments[1] == L"--alive") return Alive(std::wcstoul(arguments[2].c_str(), nullptr, 10));
  if (const std::optional<std::wstring> held = Option(arguments, L"--hold"); held && Has(arguments, L"--type=renderer")) {
    return Helper(*held);
  }
  // Chromium takes the protocol's pipe only as the C runtime's descriptors 3 and 4.
  if (!Has(arguments, L"--remote-debugging-pipe") || !Has(arguments, L"--headless") ||
      _get_osfhandle(3) == -1 || _get_osfhandle(4) == -1) {
    std::fputs("fake_chromium: no --headless --remote-debugging-pipe, or no descriptors 3 and 4\n", stderr);
    return 9;
  }
  _setmode(3, _O_BINARY);
  _setmode(4, _O_BINARY);
  const std::wstring own = OwnPath();
  const std::wstring profile = Option(arguments, L"--user-data-dir").value_or(L"");
  const DWORD helper = profile.empty() ? 0 : StartHelper(own, profile);
  AppendToLog("started\t" + e2e::Utf8(own) + "\t" + std::to_string(GetCurrentProcessId()) + "\t" +
              std::to_string(helper) + "\t" + e2e::Utf8(profile) + "\t" + e2e::Utf8(Variable(L"TEMP")) + "\n");

  Conversation conversation(4);
  std::string buffer;
  char block[65536];
  for (;;) {
    const int got = _read(3, block, sizeof block);
    if (got <= 0) return 0;  // the tool closed its end
    buffer.append(block, static_cast<std::size_t>(got));
    for (std::size_t end = buffer.find('\0'); end != std::string::npos; end = buffer.find('\0')) {
      const json command = json::parse(buffer.substr(0, end), nullptr, false);
      buffer.erase(0, end + 1);
      if (!command.is_object()) return 6;
      conversation.Take(command);
    }
  }
}
