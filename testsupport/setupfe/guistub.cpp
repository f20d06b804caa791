// A module that stands in for each library of the graphical interface
// that the installer looks for (GUIDESK.DLL, GUICORE.DLL, ...): only its
// presence counts.
extern "C" __attribute__((visibility("default"))) int meridol_ordinal_1() { return 0; }
