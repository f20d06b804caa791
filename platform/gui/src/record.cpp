// The record of what the program showed: boxes, beeps, pointers, help,
// task-list titles and the script's failures, kept for gw_record and, for a
// program run headless as a process, appended to the file
// MERIDOL_GUI_RECORD, one line per event.
//
// Record lines: "box<TAB>title<TAB>text<TAB>answer", "beep<TAB>freq<TAB>ms",
// "pointer<TAB>wait|arrow", "help<TAB>title<TAB>panel<TAB>panel title",
// "task<TAB>title", "failure<TAB>text"; a line feed or tab in a text is
// written as \n or \t.
#include <cstdlib>
#include <fstream>

#include "core.h"
#include "observer.h"

namespace gw {
namespace {

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') continue;
    else out += c;
  }
  return out;
}

void record_line(const std::vector<std::string>& fields) {
  static std::mutex file_mu;
  const char* path = std::getenv("MERIDOL_GUI_RECORD");
  if (!path || !*path) return;
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + escape(fields[i]);
  std::lock_guard<std::mutex> g(file_mu);
  std::ofstream(path, std::ios::app) << line << "\n";
}

GwRecord& rec() {
  static GwRecord* r = new GwRecord;
  return *r;
}

class Record : public Observer {
 public:
  void box_done(const Window& box, uint16_t answer) override {
    std::string text = box_text(box);
    record_line({"box", box.text, text, std::to_string(answer)});
    std::lock_guard<std::mutex> g(lock());
    rec().boxes.push_back(GwBoxRecord{box.text, text, box.box_style, answer});
  }
  void task(const std::string& title) override {
    record_line({"task", title});
    std::lock_guard<std::mutex> g(lock());
    rec().tasks.push_back(title);
  }
  void pointer(GwPointer p) override {
    record_line({"pointer", p == GW_POINTER_WAIT ? "wait" : "arrow"});
    std::lock_guard<std::mutex> g(lock());
    rec().pointers.push_back(p);
  }
  void help(const GwHelpRecord& r) override {
    record_line({"help", r.title, std::to_string(r.panel), r.panel_title});
    std::lock_guard<std::mutex> g(lock());
    rec().help.push_back(r);
  }
  void beep(uint32_t f, uint32_t d) override {
    record_line({"beep", std::to_string(f), std::to_string(d)});
    std::lock_guard<std::mutex> g(lock());
    rec().beeps.push_back(GwBeepRecord{f, d});
  }
  void failure(const std::string& text) override {
    record_line({"failure", text});
    std::lock_guard<std::mutex> g(lock());
    rec().failures.push_back(text);
  }
};

}  // namespace

Observer& the_record() {
  static Record* r = new Record;
  return *r;
}

}  // namespace gw

using namespace gw;

GwRecord gw_record() {
  std::lock_guard<std::mutex> g(lock());
  return rec();
}
void gw_record_clear() {
  std::lock_guard<std::mutex> g(lock());
  rec() = GwRecord{};
}
