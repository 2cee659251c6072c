// ext_main.cpp: the game extras: their console variables, the fog command, pausedemo, the
// check of which game data is installed and the optional hooks into the game program.
// The overlays are ext_overlay.cpp's; GL fog is the renderer's (render/r_fog.cpp).
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/sys.h"
#include "progs/progs.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define EXT_GAME_VARIABLES 20           // kelx00 .. kelx19

//==== State ===================================================================================

int            installed_data = DATA_BOTH;
// A member of 0 means the game program has no such field or function; Extras_RestoreGame tests for
// that before it runs anything.
extras_progs_t extras_progs;

// In registration order; the game program's own variables go between nospr32 and cutscene.
static cvar_t gl_fogenable = {"gl_fogenable", "0"};
// Works against gl_fogenable without changing it: the fog command never writes this one, so a
// block set by hand outlasts every use of fog.
static cvar_t gl_fogdisable = {"gl_fogdisable", "0"};
static cvar_t gl_fogdensity = {"gl_fogdensity", "0.8"};
static cvar_t gl_fogred = {"gl_fogred", "0.3"};
static cvar_t gl_foggreen = {"gl_foggreen", "0.3"};
static cvar_t gl_fogblue = {"gl_fogblue", "0.3"};
static cvar_t gl_skyclip = {"gl_skyclip", "4608"};
static cvar_t gl_skyfix = {"gl_skyfix", "1"};
static cvar_t gl_glows = {"gl_glows", "1", 1};
static cvar_t r_interpolate_model_animation = {"r_interpolate_model_animation", "1", 1};
static cvar_t r_interpolate_model_transform = {"r_interpolate_model_transform", "1", 1};
static cvar_t r_interpolate_model_weapon = {"r_interpolate_model_weapon", "1", 1};
static cvar_t gl_rsmoke = {"gl_rsmoke", "1"};
static cvar_t r_waterripple = {"r_waterripple", "3"};
static cvar_t r_nowaterripple = {"r_nowaterripple", "0"};
static cvar_t gl_notrans = {"gl_notrans", "0"};
static cvar_t nospr32 = {"nospr32", "0"};
static cvar_t cutscene = {"cutscene", "1", 1};
static cvar_t tweak = {"tweak", "1"};
static cvar_t slowmo = {"slowmo", "1.0"};

// Ext_RegisterVars walks this array front to back, so the position here is the registration order.
// A variable declared above but listed in neither array is never registered.
static cvar_t *const ext_leading_vars[] = {
    &gl_fogenable, &gl_fogdisable, &gl_fogdensity, &gl_fogred, &gl_foggreen, &gl_fogblue,
    &gl_skyclip, &gl_skyfix, &gl_glows, &r_interpolate_model_animation,
    &r_interpolate_model_transform, &r_interpolate_model_weapon, &gl_rsmoke, &r_waterripple,
    &r_nowaterripple, &gl_notrans, &nospr32,
};
static cvar_t *const ext_trailing_vars[] = {&cutscene, &tweak, &slowmo};

// The names must outlive the registration: the records keep the pointer.
static char   ext_game_var_names[EXT_GAME_VARIABLES][8];
// Static for the same reason as the names: registration is handed the address of each record, so
// they cannot be locals of Ext_RegisterVars.
static cvar_t ext_game_vars[EXT_GAME_VARIABLES];

//==== Static helpers ==========================================================================

static void Ext_RegisterVars(void) {
    for (cvar_t *var : ext_leading_vars)
        Cvar_RegisterVariable(var);
    for (int i = 0; i < EXT_GAME_VARIABLES; i++) {
        // Index 7 gives "kelx07". Six characters and the terminator take 7 of the 8 bytes.
        snprintf(ext_game_var_names[i], sizeof(ext_game_var_names[i]), "kelx%02d", i);
        // The whole record is replaced here, so this has to come before the registration; done
        // afterwards it would reset every other member to its default.
        ext_game_vars[i] = cvar_t{ext_game_var_names[i], "0"};
        Cvar_RegisterVariable(&ext_game_vars[i]);
    }
    for (cvar_t *var : ext_trailing_vars)
        Cvar_RegisterVariable(var);
}

static void Ext_PrintFogUsage(void) {
    Con_Printf("usage:\n");
    Con_Printf("   fog <density>\n");
    Con_Printf("   fog <density> <rgb>\n");
    Con_Printf("   fog <red> <green> <blue>\n");
    Con_Printf("   fog <density> <red> <green> <blue>\n");
    Con_Printf("current values:\n");
    // Three outcomes: "disabled", "enabled", or "enabled but blocked" when gl_fogenable and
    // gl_fogdisable are both nonzero. A block is not mentioned while the fog is off anyway.
    Con_Printf("   fog is %sabled%s\n", gl_fogenable.value == 0 ? "dis" : "en",
               gl_fogenable.value != 0 && gl_fogdisable.value != 0 ? " but blocked" : "");
    Con_Printf("   density is %g\n", gl_fogdensity.value);
    Con_Printf("   red   is %g\n", gl_fogred.value);
    Con_Printf("   green is %g\n", gl_foggreen.value);
    Con_Printf("   blue  is %g\n", gl_fogblue.value);
}

// Takes the arguments as text, so the variables receive what was typed without a trip through a
// float.
static void Ext_SetFogColour(const char *red, const char *green, const char *blue) {
    Cvar_Set(gl_fogred.name, red);
    Cvar_Set(gl_foggreen.name, green);
    Cvar_Set(gl_fogblue.name, blue);
}

//==== Entry points ============================================================================

void Extras_DetectGameType(void) {
    // Either file name is enough to count the demos as present. Only a result of exactly 1 counts;
    // anything else is treated as not installed.
    int demos = COM_FindGameDirOf("hearing.dem") == 1 || COM_FindGameDirOf("hearing.dz") == 1;
    int game = COM_FindGameDirOf("maps/kel1m4.bsp") == 1;
    // The last branch below does not test for the demos again: it relies on the case of neither
    // having ended here.
    if (!demos && !game)
        Sys_Error("You must install the Kelvane game first!");
    Con_SafePrintf("Kelvane type: ");
    if (demos && game) {
        installed_data = DATA_BOTH;
        Con_SafePrintf("Both\n");
    } else if (game) {
        installed_data = DATA_GAME;
        Con_SafePrintf("Game\n");
    } else {
        installed_data = DATA_DEMO;
        Con_SafePrintf("Demo\n");
    }
}

// The variables come first because later steps use them: the -matrox switch sets nospr32 by its
// name, which needs the variable to be registered.
void Extras_Init(void) {
    Ext_RegisterVars();
    Cmd_AddCommand("pausedemo", Demo_Pause_f);
    Cmd_AddCommand("fog", Fog_f);
    Extras_DetectGameType();
    if (COM_CheckParm("-matrox"))
        Cvar_SetFloat(nospr32.name, 1);
    // The Dzip decoder's buffers are static; module music is the one thing to start.
    ModMusic_Init();
}

// The results describe the game program loaded at the time of the call, so this must run again
// after another one is loaded and before Extras_RestoreGame relies on it.
void Extras_FindProgsHooks(void) {
    const progs_def_t *ideal = ED_FindField("idealpitch");
    const progs_def_t *speed = ED_FindField("pitch_speed");
    // Scales the field's offset by 4 into bytes: an ofs of 100 is stored as 400. A missing field
    // is stored as 0.
    extras_progs.idealpitch_offset = ideal ? ideal->ofs * 4 : 0;
    extras_progs.pitch_speed_offset = speed ? speed->ofs * 4 : 0;
    progs_function_t *restore = ED_FindFunction("RestoreGame");
    extras_progs.restore_game = restore ? PR_FunctionIndex(restore) : 0;
}

void Extras_RestoreGame(void) {
    // A program without the function is a normal case, not an error: the game simply loads without
    // the extra step.
    if (!extras_progs.restore_game) {
        Con_SafePrintf("Loading standard game - !RestoreGame()\n");
        return;
    }
    Con_SafePrintf("Loading enhanced game - RestoreGame()\n");
    // The program reads time and self as its own globals, so both must be set before it runs. The
    // server's time is narrowed to float for it.
    pr_sysvars->time = (float)sv.time;
    pr_sysvars->self = ED_ValueOf(current_player);
    PR_ExecuteProgram(extras_progs.restore_game, "RestoreGame");
}

//==== Console commands ========================================================================

void Fog_f(void) {
    // The count includes the command's own name, so 2 to 5 means one to four arguments.
    int count = Cmd_ArgCount();
    if (count < 2 || count > 5) {
        Ext_PrintFogUsage();
        return;
    }
    // Only the form with a single argument switches the fog off. "fog 0 0.5" passes this test and
    // leaves the fog enabled with a density of 0.
    if (count == 2 && COM_ParseFloat(Cmd_Arg(1)) == 0) {
        Cvar_Set(gl_fogenable.name, "0");
        Cvar_Set(gl_fogdensity.name, "0");
        return;
    }
    Cvar_Set(gl_fogenable.name, "1");
    switch (count) {
    case 2:
        // The colour stays as it was.
        Cvar_Set(gl_fogdensity.name, Cmd_Arg(1));
        break;
    case 3:
        Cvar_Set(gl_fogdensity.name, Cmd_Arg(1));
        // One value for all three parts gives a grey: "fog 0.5 0.3" sets density 0.5 and red,
        // green and blue to 0.3.
        Ext_SetFogColour(Cmd_Arg(2), Cmd_Arg(2), Cmd_Arg(2));
        break;
    // Three arguments are a colour alone, so the first one is red here and not the density, which
    // keeps its present value.
    case 4:
        Ext_SetFogColour(Cmd_Arg(1), Cmd_Arg(2), Cmd_Arg(3));
        break;
    default:
        Cvar_Set(gl_fogdensity.name, Cmd_Arg(1));
        Ext_SetFogColour(Cmd_Arg(2), Cmd_Arg(3), Cmd_Arg(4));
        break;
    }
}

void Demo_Pause_f(void) {
    // Only the flag is flipped here. The message is chosen after the flip, so it names the new
    // state.
    clstatic.demo_paused = !clstatic.demo_paused;
    Con_Printf(clstatic.demo_paused ? "Paused demo\n" : "Unpaused demo\n");
}
