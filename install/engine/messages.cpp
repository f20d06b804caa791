// The engine's message routines, the diskette prompt and the dry run's box:
// every report ends in a front-end operation.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/files.h"
#include "engine/setup.h"
#include "meridol/process.h"

namespace {

// One message buffer shared by the three message routines.
char message[1024];

void format_into(char* buf, size_t size, const char* format, va_list ap) {
  std::vsnprintf(buf, size, format, ap);
}

}  // namespace

int msg_error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  format_into(message, sizeof message, format, ap);
  va_end(ap);
  if (setup_settings.attended) ui_error_box(message);
  return 0;
}

int msg_ask(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  format_into(message, sizeof message, format, ap);
  va_end(ap);
  if (!setup_settings.attended) return 1;
  return ui_warning_box(message);
}

int msg_fail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  format_into(message, sizeof message, format, ap);
  va_end(ap);
  if (setup_settings.attended) ui_message_box(BOX_OK, "ERROR", message);
  return 0;
}

int prompt_diskette(const char* label, const char* probe_path) {
  // A label of any length fits: the text is as long as it needs to be.
  std::string text = "Please insert the diskette labeled \"";
  text += label;
  text += "\"";
  while (!file_exists(probe_path)) {
    if (setup_settings.beep) proc_beep(1000, 10);
    if (const int answer = ui_message_box(BOX_OK_CANCEL, "Change disks", text.c_str()))
      return answer;
  }
  return 0;
}

void trace_box(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  format_into(text, sizeof text, format, ap);
  va_end(ap);
  if (ui_message_box(BOX_OK_CANCEL, "TRACE", text)) {
    ui_finish();
    proc_exit(1);
  }
}

bool setting_store(char* field, size_t width, std::string_view value, const char* name) {
  if (value.find('\0') != std::string_view::npos) {
    msg_error("The value of %s holds a zero byte.", name);
    return false;
  }
  if (value.size() + 1 > width) {
    msg_error("The value of %s is too long (at most %u characters).", name, unsigned(width - 1));
    return false;
  }
  std::memcpy(field, value.data(), value.size());
  field[value.size()] = 0;
  return true;
}
