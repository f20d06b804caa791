// kvtocrlf: Unix text to CR LF text (a CR before every LF).
#include "filter.h"
#include "meridol/process.h"

int main() { proc_exit(uint16_t(filter_main(add_cr))); }
