// kvtolf: CR LF text to Unix text (every CR and Ctrl-Z dropped).
#include "filter.h"
#include "meridol/process.h"

int main() { proc_exit(uint16_t(filter_main(strip_cr))); }
