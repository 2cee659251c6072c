// sv_main.cpp: the server's state records.
#include "server/server.h"

//==== State ===================================================================================

svstatic_t  svstatic;
svstate_t   sv;
svclient_t *current_client;
