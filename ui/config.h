// The config file "@config": one "key=value" line per setting, read once at
// start-up over the option records' defaults and written once at shutdown.
#pragma once

#include "ui/options.h"

enum { CFG_LINE_MAX = 1023 };  // longer lines are skipped whole

// Reads "@config" through the search folders; a missing file leaves every default.
void cfg_load(void);
// Writes "@config" into the home folder through a temporary file and a rename,
// so a failed write keeps the previous file. 1 when the file was replaced.
int cfg_save(void);
// Sets the twelve assist options from the stability presets; returns the whole
// preset level used (0..4).
int cfg_apply_stability(int stability);
// Sets a binding from its config text: "(min,max)axis name", "(k)key name" or a
// bare key name. The key code and the axis handle are resolved at start-up.
int cfg_parse_binding(BindingOption *option, const char *text);
// One config line (no line feed) applied to the records; 0 when it is skipped.
int cfg_apply_line(char *line);
