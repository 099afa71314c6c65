// ODE's error, debug and message handlers, all into the game's log.
#pragma once

// Installs the three handlers (after dInitODE2, before the world is created).
// Messages return to ODE; after an error or an internal error ODE itself still
// ends the process, but the text is in the log first.
void main_ode_handlers_install(void);
