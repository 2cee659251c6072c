// cl_demo.cpp: demos. Recording appends every message received from the server, with the view
// angles of that moment, to a ".dem" file; playback feeds the records back to the parser in
// place of the network, paced by the client clock or one per frame for a timedemo. The demo
// loop plays the names given to "startdemos" one after another while no game runs.
#include <stdio.h>
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/msg.h"
#include "core/sys.h"
#include "net/protocol.h"
#include "render/screen.h"

//==== Limits ==================================================================================

#define DEMO_PATH_BYTES    128          // every demo path, terminator included
#define DEMO_HEADER_BYTES  16           // length, then pitch, yaw and roll
#define DEMO_TRACK_LIMIT   100000000    // a first line's number stops growing here
#define MAX_MSGLEN         65527        // the longest message a record may hold
static const char demo_temp_name[] = "dz_temp.dem";

//==== State ===================================================================================

int demo_start_offset;                  // stream position of the first line
int demo_length;                        // bytes of the demo from that position

//==== File helpers ============================================================================

static void CL_PutLong(byte *out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out[i] = (byte)(value >> (8 * i));
}

static uint32_t CL_GetLong(const byte *in) {
    return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 |
           (uint32_t)in[3] << 24;
}

// The last '.' of the path's final component, or null when it has none.
static const char *CL_DemoExtension(const char *path) {
    const char *dot = nullptr;
    for (const char *p = path; *p; p++) {
        if (*p == '/')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return dot;
}

void CL_CloseDemoFile(void) {
    if (!clstatic.demo_file)
        return;
    fclose(clstatic.demo_file);
    clstatic.demo_file = nullptr;
}

//==== Recording ===============================================================================

int CL_DemoWriteMessage(void) {
    if (clstatic.demo_paused)
        return 1;
    if (!clstatic.demo_file)
        return 0;

    byte header[DEMO_HEADER_BYTES];
    CL_PutLong(header, (uint32_t)net_message.cursize);
    for (int i = 0; i < 3; i++) {
        uint32_t bits;
        memcpy(&bits, &cl.viewangles[i], 4);
        CL_PutLong(header + 4 + 4 * i, bits);
    }
    size_t size = net_message.cursize > 0 ? (size_t)net_message.cursize : 0;
    if (fwrite(header, 1, sizeof(header), clstatic.demo_file) != sizeof(header) ||
        (size && fwrite(net_message.data, 1, size, clstatic.demo_file) != size) ||
        fflush(clstatic.demo_file) != 0) {
        CL_CloseDemoFile();
        Con_Printf("Error writing demofile\n");
        return 0;
    }
    return 1;
}

void CL_Stop_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    CL_StopRecording();
}

void CL_StopRecording(void) {
    if (!clstatic.demo_recording) {
        Con_Printf("Not recording a demo.\n");
        return;
    }
    if (clstatic.demo_file) {
        // A paused recording still gets its closing disconnect: without it playback would
        // end with an error.
        clstatic.demo_paused = 0;
        SZ_Reset(&net_message);
        SZ_WriteByte(&net_message, svc_disconnect);
        CL_DemoWriteMessage();
        CL_CloseDemoFile();
    }
    clstatic.demo_recording = 0;
    clstatic.demo_paused = 0;
    Con_Printf("Completed demo\n");
}

void CL_Record_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    int count = Cmd_ArgCount();
    if (count < 2 || count > 4) {
        Con_Printf("record <demoname> [<map> [cd track]]\n");
        return;
    }
    const char *name = Cmd_Arg(1);
    if (strstr(name, "..")) {
        Con_Printf("Relative pathnames are not allowed.\n");
        return;
    }
    if (count == 2 && clstatic.state == CA_CONNECTED) {
        Con_Printf("Can not record - already connected to server\nClient demo recording must "
                   "be started before connecting\n");
        return;
    }
    // Demo names may arrive in text a server stuffed: only ".dem" files inside the game
    // directory are written, never a pack, a script or a configuration.
    const char *extension = CL_DemoExtension(name);
    if (!name[0] || !COM_IsSafeName(name) || (extension && COM_StrCompareNoCase(extension, ".dem"))) {
        Con_Printf("Demos are recorded as .dem files in the game directory.\n");
        return;
    }
    char path[DEMO_PATH_BYTES];
    if (COM_Format("CL_Record_f", path, sizeof(path) - 1, "%s/%s%s", com_gamedir, name,
                   extension ? "" : ".dem") < 0) {
        Con_Printf("Demo name too long.\n");
        return;
    }

    int track = -1;
    if (count == 4) {
        track = COM_ParseInt(Cmd_Arg(3));
        Con_Printf("Forcing CD track to %i\n", track);
    }
    if (count > 2) {
        // The map command reuses the argument storage: the path is already copied.
        char line[DEMO_PATH_BYTES + 8];
        if (COM_Format("CL_Record_f", line, sizeof(line) - 1, "map %s", Cmd_Arg(2)) < 0) {
            Con_Printf("Map name too long.\n");
            return;
        }
        Cmd_Execute(line, CMD_FROM_BUFFER);
        cmd_origin = CMD_FROM_BUFFER;
    }

    Con_Printf("recording to %s.\n", path);
    CL_CloseDemoFile();
    clstatic.demo_file = fopen(path, "wb");
    if (!clstatic.demo_file) {
        Con_Printf("ERROR: couldn't open.\n");
        return;
    }
    clstatic.forced_cd_track = track;
    if (fprintf(clstatic.demo_file, "%i\n", track) < 0 || fflush(clstatic.demo_file) != 0) {
        CL_CloseDemoFile();
        Con_Printf("Error writing demofile\n");
        return;
    }
    clstatic.demo_recording = 1;
}

//==== Playback ================================================================================

// The first line's track: decimal digits accumulate, a '-' anywhere negates; it ends at a line
// feed or the end of the file. The number stops growing before it could overflow.
static int CL_ReadTrackLine(FILE *stream) {
    int value = 0, negative = 0, c;
    while ((c = getc(stream)) != EOF && c != '\n') {
        if (c == '-')
            negative = 1;
        else if (c >= '0' && c <= '9' && value < DEMO_TRACK_LIMIT)
            value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

void CL_PlayDemo_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    if (Cmd_ArgCount() != 2) {
        Con_Printf("playdemo <demoname> : plays a demo\n");
        return;
    }
    // One file serves recording and playback: a recording started before connecting is
    // finished first.
    if (clstatic.demo_recording)
        CL_StopRecording();
    CL_DropConnection();

    // Lower case, cut at the first '.'; the longest base leaves room for ".dem".
    char base[DEMO_PATH_BYTES - 4];
    COM_StrCopyN(base, Cmd_Arg(1), sizeof(base) - 1);
    for (char *p = base; *p; p++) {
        if (*p == '.') {
            *p = 0;
            break;
        }
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    }
    char dem_name[DEMO_PATH_BYTES], dz_name[DEMO_PATH_BYTES];
    COM_Format("CL_PlayDemo_f", dem_name, sizeof(dem_name) - 1, "%s.dem", base);
    COM_Format("CL_PlayDemo_f", dz_name, sizeof(dz_name) - 1, "%s.dz", base);
    Con_Printf("Playing demo from %s.\n", dem_name);

    FILE *stream = nullptr;
    int   length = -1;
    if (COM_FindGameDirOf(dem_name) == 1) {
        Con_Printf("Loading...\n");
        length = COM_OpenStream(dem_name, &stream);
    } else if (COM_FindGameDirOf(dz_name) == 1) {
        FILE *archive = nullptr;
        char  temp_path[MAX_OSPATH + sizeof(demo_temp_name) + 1];
        if (COM_OpenStream(dz_name, &archive) >= 0 &&
            COM_Format("CL_PlayDemo_f", temp_path, sizeof(temp_path) - 1, "%s/%s",
                       com_gamedir, demo_temp_name) >= 0) {
            Con_Printf("Decompressing...\n");
            dz_extract_demo(archive, dz_name, temp_path);
            archive = nullptr;
            // Opened where it was written: never a pack's or another directory's copy.
            stream = fopen(temp_path, "rb");
            if (stream && fseek(stream, 0, SEEK_END) == 0) {
                long end = ftell(stream);
                length = end >= 0 && end <= 0x7fffffff ? (int)end : -1;
                fseek(stream, 0, SEEK_SET);
            }
        }
        if (archive)
            fclose(archive);
    }
    if (length < 0 || !stream) {
        if (stream)
            fclose(stream);
        Con_Printf("ERROR: couldn't open %s\n", dem_name);
        clstatic.demo_index = -1;
        return;
    }

    clstatic.demo_file = stream;
    demo_length = length;
    demo_start_offset = (int)ftell(stream);
    clstatic.demo_playing = 1;
    clstatic.state = CA_CONNECTED;
    clstatic.forced_cd_track = CL_ReadTrackLine(stream);
}

void CL_TimeDemo_f(void) {
    if (cmd_origin != CMD_FROM_BUFFER)
        return;
    if (Cmd_ArgCount() != 2) {
        Con_Printf("timedemo <demoname> : gets demo speeds\n");
        return;
    }
    CL_PlayDemo_f();
    if (!clstatic.demo_playing)
        return;
    clstatic.timedemo = 1;
    clstatic.timedemo_start_frame = host_frame_number;
    clstatic.timedemo_last_frame = -1;
}

// Reads count bytes; 0 on a short read.
static int CL_ReadDemo(void *out, int count) {
    return fread(out, 1, (size_t)count, clstatic.demo_file) == (size_t)count;
}

static int CL_DemoReadFailed(void) {
    Con_Printf("Error reading demofile\n");
    CL_DropConnection();
    return 0;
}

int CL_GetDemoMessage(void) {
    if (clstatic.demo_paused)
        return 0;
    if (clstatic.signon == SIGNON_STAGES) {
        if (clstatic.timedemo) {
            if (clstatic.timedemo_last_frame == host_frame_number)
                return 0;
            clstatic.timedemo_last_frame = host_frame_number;
            if (host_frame_number == clstatic.timedemo_start_frame + 1)
                clstatic.timedemo_start_time = (float)host_real_seconds;
        } else if (cl.time <= cl.message_times[0]) {
            return 0;
        }
    }
    if (!clstatic.demo_file)
        return CL_DemoReadFailed();

    long position = ftell(clstatic.demo_file);
    long used = position - demo_start_offset;
    if (position < 0 || used >= demo_length)
        Host_EndGame("Missing disconnect in demofile\n");
    long left = demo_length - used;

    byte header[DEMO_HEADER_BYTES];
    if (left < DEMO_HEADER_BYTES || !CL_ReadDemo(header, DEMO_HEADER_BYTES))
        return CL_DemoReadFailed();
    uint32_t size = CL_GetLong(header);
    for (int i = 0; i < 3; i++) {
        cl.received_viewangles[1][i] = cl.received_viewangles[0][i];
        uint32_t bits = CL_GetLong(header + 4 + 4 * i);
        memcpy(&cl.received_viewangles[0][i], &bits, 4);
    }
    if (size > MAX_MSGLEN)
        Host_Error("Demo message %d > MAX_MSGLEN (%d)", (int)size, MAX_MSGLEN);
    // The record must lie inside the demo: a pack member is followed by other files.
    if ((long)size > left - DEMO_HEADER_BYTES)
        return CL_DemoReadFailed();
    net_message.cursize = (int)size;
    if (size && !CL_ReadDemo(net_message.data, (int)size))
        return CL_DemoReadFailed();
    return 1;
}

void CL_ReportTimeDemo(void) {
    clstatic.timedemo = 0;
    int    frames = host_frame_number - clstatic.timedemo_start_frame - 1;
    double seconds = host_real_seconds - clstatic.timedemo_start_time;
    if (seconds == 0)
        seconds = 1;
    Con_Printf("%i frames %5.1f seconds %5.1f fps\n", frames, seconds, frames / seconds);
}

void CL_EndDemoPlayback(void) {
    if (!clstatic.demo_playing)
        return;
    clstatic.demo_playing = 0;
    CL_CloseDemoFile();
    // An archived demo's temporary copy goes with its playback.
    char temp_path[MAX_OSPATH + sizeof(demo_temp_name) + 1];
    if (COM_Format("CL_EndDemoPlayback", temp_path, sizeof(temp_path) - 1, "%s/%s",
                   com_gamedir, demo_temp_name) >= 0)
        Sys_RemoveFile(temp_path);
    clstatic.state = CA_DISCONNECTED;
    clstatic.demo_paused = 0;
    SCR_SetLoadingTimeout(0);
    if (clstatic.timedemo)
        CL_ReportTimeDemo();
}

//==== The demo loop ===========================================================================

void CL_PlayNextDemo(void) {
    if (clstatic.demo_index == -1)
        return;
    SCR_BeginLoading();
    if (clstatic.demo_index < 0 || clstatic.demo_index >= MAX_DEMOS ||
        !clstatic.demos[clstatic.demo_index][0]) {
        clstatic.demo_index = 0;
        if (!clstatic.demos[0][0]) {
            clstatic.demo_index = -1;
            return;
        }
    }
    char line[MAX_DEMO_NAME + 16];
    COM_Format("CL_PlayNextDemo", line, sizeof(line) - 1, "playdemo %s\n",
               clstatic.demos[clstatic.demo_index]);
    Cbuf_PrependText(line);
    clstatic.demo_index++;
}
