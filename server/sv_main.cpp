// sv_main.cpp: the server's state records.
#include "server/server.h"

//==== State ===================================================================================

svstatic_t  svstatic;
svstate_t   sv;
svclient_t *current_client;

//==== Console variables =======================================================================
// The value is set here too, so the default holds before the server registers the variable.

cvar_t sv_aim = {"sv_aim", "0.93", 0, 0, 0.93f};
