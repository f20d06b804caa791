// The scripted user of the headless backend, for tests.
//
// Two ways to act as the user:
//  - at once, on a window the test holds: gw_user_type(field, "abc"), ... Each
//    acts as a person would (focus first, one key after the other), then
//    dispatches what the program posted meanwhile;
//  - queued: gw_script_* append steps that the program's own message loops
//    carry out when they have nothing else to do (a modal dialog waiting for
//    the user, a message box, the main loop). A step names its control by id
//    in the active window (the topmost one that takes input: a modal box or
//    dialog first); a visible control wins over a hidden one with the same id.
//
// A message box waits for a gw_script_answer step with its title; any other
// step meanwhile, or no step at all within the patience, is an unexpected
// box: the failure (with the box's text) is reported and the box answered as
// if closed. A loop that waits past the patience with no step and no posted
// message reports a failure and unwinds. Failures go to the handler set with
// gw_script_on_failure (tests pass one that fails the test).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "meridol/gui.h"

// ---------------------------------------------------------------- at once
bool gw_user_type(GwWindow field, const std::string& text);  // character by character
bool gw_user_key(GwWindow w, uint16_t virtual_key);          // GW_VK_ENTER, ESC, F1, TAB, ...
bool gw_user_paste(GwWindow field, const std::string& text);
bool gw_user_click(GwWindow control);  // push button, check box, radio button
// Single-selection list: select index; multiple: toggle it.
bool gw_user_select(GwWindow list, int index);
bool gw_user_turn_page(GwWindow notebook, int index);  // index among the pages
bool gw_user_set_slider(GwWindow slider, int pixels);
bool gw_user_focus(GwWindow control);
bool gw_user_close(GwWindow frame);  // the close button
bool gw_user_minimize(GwWindow frame, bool minimized);
// Runs what is queued for this thread without waiting.
void gw_user_idle();

// ---------------------------------------------------------------- queued
void gw_script_type(uint16_t id, const std::string& text);
void gw_script_key(uint16_t virtual_key);  // to the focus window
void gw_script_key_in(uint16_t id, uint16_t virtual_key);
void gw_script_paste(uint16_t id, const std::string& text);
void gw_script_click(uint16_t id);
void gw_script_select(uint16_t id, int index);
void gw_script_turn_page(uint16_t notebook_id, int index);
void gw_script_close();  // close button of the active window
void gw_script_minimize(bool minimized);
// Answers the next message box, which must have this title.
void gw_script_answer(const std::string& title, uint16_t answer);
// Runs test code at this point of the script (checks, or acting on handles).
void gw_script_call(std::function<void()> fn);
// Keeps dispatching posted messages until done() holds (at most ms).
void gw_script_wait_for(std::function<bool()> done, int ms = 10000);
size_t gw_script_pending();
void gw_script_clear();
// How long a loop waits for a step or a posted message before it fails.
void gw_script_set_patience(int ms);
void gw_script_on_failure(std::function<void(const std::string&)> handler);

// ---------------------------------------------------------------- what happened
struct GwBoxRecord {
  std::string title, text;
  uint32_t style;
  uint16_t answer;
};
struct GwHelpRecord {
  std::string title;  // the help window's title
  uint16_t panel;
  std::string panel_title;  // from the help file
};
struct GwBeepRecord {
  uint32_t freq, duration_ms;
};
struct GwRecord {
  std::vector<GwBoxRecord> boxes;
  std::vector<GwBeepRecord> beeps;
  std::vector<GwPointer> pointers;
  std::vector<GwHelpRecord> help;
  std::vector<std::string> tasks;     // task-list titles
  std::vector<std::string> failures;  // script failures, in order
};
GwRecord gw_record();
void gw_record_clear();

// Every window of the thread's tree as text, one per line (for failures).
std::string gw_describe(GwWindow top);
// Picks the backend before the first gw_initialize ("headless" or "fltk").
bool gw_select_backend(const char* name);
