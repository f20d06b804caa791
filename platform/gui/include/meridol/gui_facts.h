// Machine facts the configuration programs ask for: the country, the screen
// adapter and display codes and the large-display variable. Each can be set
// in the environment of the system root (the program's environment, or a
// SET line of the root's CONFIG.SYS), so tests choose them:
//   MERIDOL_COUNTRY       country code (else the COUNTRY= line of CONFIG.SYS, else 1)
//   MERIDOL_ADAPTER_TYPE  adapter code (1 CGA, 2 EGA, 3 VGA; default 3)
//   MERIDOL_DISPLAY_TYPE  display code (default 4)
//   VIO_QUORVANHRA        present: a large display (large dialogs and tabs)
#pragma once
#include <cstdint>

struct GwScreenConfig {
  uint16_t adapter = 0;
  uint16_t display = 0;
};
// False (and the record left as it was) when a value in the environment is
// not a number.
bool gw_query_screen_config(GwScreenConfig* out);
// The country code of the default country; false as above.
bool gw_query_country(uint16_t* country);
bool gw_large_display();
