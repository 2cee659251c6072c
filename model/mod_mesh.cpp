// mod_mesh.cpp: turns an alias model's triangles into the command list of strips and fans that
// the drawing code walks, and lays every pose's vertices out in the list's order. Runs once
// per load; reads the alias loader's working state.
#include <string.h>

#include "core/sys.h"
#include "model/mod_local.h"

//==== Limits and state ========================================================================

#define MAX_MESH_COMMANDS      16384    // int32 words of one command list
#define NORMAL_MESH_COMMANDS   8192
#define MAX_MESH_STRIP         256      // vertices of one strip or fan
#define SHOWN_STRIP_MAX        254
#define NORMAL_STRIP_VERTS     127
#define SHOWN_NORMAL_STRIP     126
#define MAX_MESH_ORDER         (3 * MAX_ALIAS_TRIS)   // a run of n triangles has n + 2 vertices

enum { TRI_FREE, TRI_USED, TRI_TENTATIVE };

static int mesh_used[MAX_ALIAS_TRIS];
static int mesh_strip_verts[MAX_MESH_STRIP];
static int mesh_strip_tris[MAX_MESH_STRIP];
static int mesh_strip_count;                         // triangles of the run being measured

static int32_t mesh_commands[MAX_MESH_COMMANDS];
static int     mesh_command_count;
static int     mesh_order[MAX_MESH_ORDER];           // texture vertex of each list vertex
static int     mesh_order_count;

//==== Strips and fans =========================================================================

// Adds the third vertex of triangle j to the run; the run's triangles are tentative until
// BuildTris picks the longest run.
static void Mesh_ExtendRun(const char *function, int j, int vertex) {
    if (mesh_strip_count + 1 + 2 >= MAX_MESH_STRIP)
        Sys_Error("%s: too high stripcount (max = %d) in %s", function, SHOWN_STRIP_MAX,
                  mod_loading->name);
    mesh_strip_verts[mesh_strip_count + 2] = vertex;
    mesh_strip_tris[mesh_strip_count] = j;
    mesh_strip_count++;
    mesh_used[j] = TRI_TENTATIVE;
}

// The first later triangle facing the same way that holds the directed edge m1 -> m2, and in
// *third the vertex it adds; -1 when there is none.
static int Mesh_FindNeighbour(const alias_header_t *header, int start, int m1, int m2,
                              int *third) {
    const kapo_triangle_t *triangles = mod_alias_build.triangles;
    int                    facing = triangles[start].faces_front;
    for (int j = start + 1; j < header->triangle_count; j++) {
        const kapo_triangle_t *check = &triangles[j];
        if (check->faces_front != facing)
            continue;
        for (int k = 0; k < 3; k++) {
            if (check->vertindex[k] != m1 || check->vertindex[(k + 1) % 3] != m2)
                continue;
            *third = check->vertindex[(k + 2) % 3];
            return j;
        }
    }
    return -1;
}

static void Mesh_BeginRun(int start, int first_vertex) {
    const kapo_triangle_t *triangle = &mod_alias_build.triangles[start];
    mesh_used[start] = TRI_TENTATIVE;
    for (int k = 0; k < 3; k++)
        mesh_strip_verts[k] = triangle->vertindex[(first_vertex + k) % 3];
    mesh_strip_tris[0] = start;
    mesh_strip_count = 1;
}

static void Mesh_EndRun(const alias_header_t *header, int start) {
    for (int j = start + 1; j < header->triangle_count; j++)
        if (mesh_used[j] == TRI_TENTATIVE)
            mesh_used[j] = TRI_FREE;
}

// A strip alternates which end of the open edge it replaces, so every triangle keeps its
// winding in the strip's even-odd order.
static int Mesh_StripLength(const alias_header_t *header, int start, int first_vertex) {
    Mesh_BeginRun(start, first_vertex);
    int m1 = mesh_strip_verts[2], m2 = mesh_strip_verts[1];
    for (;;) {
        int third, j = Mesh_FindNeighbour(header, start, m1, m2, &third);
        if (j < 0 || mesh_used[j] != TRI_FREE)
            break;
        if (mesh_strip_count & 1)
            m2 = third;
        else
            m1 = third;
        Mesh_ExtendRun("StripLength", j, third);
    }
    Mesh_EndRun(header, start);
    return mesh_strip_count;
}

static int Mesh_FanLength(const alias_header_t *header, int start, int first_vertex) {
    Mesh_BeginRun(start, first_vertex);
    int m1 = mesh_strip_verts[0], m2 = mesh_strip_verts[2];
    for (;;) {
        int third, j = Mesh_FindNeighbour(header, start, m1, m2, &third);
        if (j < 0 || mesh_used[j] != TRI_FREE)
            break;
        m2 = third;
        Mesh_ExtendRun("FanLength", j, third);
    }
    Mesh_EndRun(header, start);
    return mesh_strip_count;
}

//==== Command list ============================================================================

static void Mesh_Emit(int32_t word) {
    if (mesh_command_count >= MAX_MESH_COMMANDS)
        Sys_Error("%s: too many commands (max = %d) in %s", "BuildTris", MAX_MESH_COMMANDS,
                  mod_loading->name);
    mesh_commands[mesh_command_count++] = word;
}

static void Mesh_EmitFloat(float value) {
    int32_t word;
    memcpy(&word, &value, sizeof(word));
    Mesh_Emit(word);
}

// Emits one run: its count (negative for a fan), then each vertex's texture s and t.
static void Mesh_EmitRun(const alias_header_t *header, int is_strip, int length,
                         const int *verts, const int *tris) {
    Mesh_Emit(is_strip ? length + 2 : -(length + 2));
    int back = !mod_alias_build.triangles[tris[0]].faces_front;
    for (int j = 0; j < length + 2; j++) {
        int                  k = verts[j];
        const kapo_stvert_t *stvert = &mod_alias_build.stverts[k];
        mesh_order[mesh_order_count++] = k;
        // The back half of the skin lies skin_width / 2 to the right of a seam vertex.
        int64_t s = stvert->s, t = stvert->t;
        if (back && stvert->on_seam)
            s += header->skin_width / 2;
        Mesh_EmitFloat((float)((s + 0.5) / header->skin_width));
        Mesh_EmitFloat((float)((t + 0.5) / header->skin_height));
    }
}

static void Mesh_BuildTris(const alias_header_t *header) {
    memset(mesh_used, 0, sizeof(mesh_used));
    mesh_command_count = 0;
    mesh_order_count = 0;
    int longest = 0;
    int best_verts[MAX_MESH_STRIP], best_tris[MAX_MESH_STRIP];
    for (int i = 0; i < header->triangle_count; i++) {
        if (mesh_used[i])
            continue;
        int best_length = 0, best_is_strip = 0;
        for (int is_strip = 0; is_strip < 2; is_strip++) {
            for (int first_vertex = 0; first_vertex < 3; first_vertex++) {
                int length = is_strip ? Mesh_StripLength(header, i, first_vertex)
                                      : Mesh_FanLength(header, i, first_vertex);
                if (length > longest)
                    longest = length;
                if (length <= best_length)
                    continue;
                best_length = length;
                best_is_strip = is_strip;
                memcpy(best_verts, mesh_strip_verts, (size_t)(length + 2) * sizeof(int));
                memcpy(best_tris, mesh_strip_tris, (size_t)length * sizeof(int));
            }
        }
        for (int j = 0; j < best_length; j++)
            mesh_used[best_tris[j]] = TRI_USED;
        Mesh_EmitRun(header, best_is_strip, best_length, best_verts, best_tris);
    }
    Mesh_Emit(0);

    if (longest + 2 > NORMAL_STRIP_VERTS)
        Mod_Warning("BuildTris", "excessive stripcount (%d, normal max = %d) in %s\n", longest,
                    SHOWN_NORMAL_STRIP, mod_loading->name);
    if (mesh_command_count >= NORMAL_MESH_COMMANDS)
        Mod_Warning("BuildTris", "excessive commands (%d, normal max = %d) in %s\n",
                    mesh_command_count, NORMAL_MESH_COMMANDS, mod_loading->name);
}

//==== Entry point =============================================================================

void GL_MakeAliasModelDisplayLists(model_t *model, alias_header_t *header) {
    Mesh_BuildTris(header);
    header->pose_vertex_count = mesh_order_count;

    int32_t *commands = (int32_t *)Hunk_AllocUnknown(mesh_command_count * 4);
    memcpy(commands, mesh_commands, (size_t)mesh_command_count * 4);
    header->commands = (int)((byte *)commands - (byte *)header);

    int             per_pose = mesh_order_count;
    alias_vertex_t *poses = (alias_vertex_t *)Hunk_AllocUnknown(
        header->pose_count * per_pose * (int)sizeof(alias_vertex_t));
    header->pose_data = (int)((byte *)poses - (byte *)header);
    for (int p = 0; p < header->pose_count; p++) {
        const byte *pose = mod_load_base + mod_alias_build.pose_offsets[p];
        for (int k = 0; k < per_pose; k++) {
            int index = mesh_order[k];
            if (index < 0 || index >= MAX_ALIAS_VERTS)
                Sys_Error("GL_MakeAliasModelDisplayLists: invalid vertexorder[%d] (%d, max = %d) "
                          "in %s",
                          k, index, MAX_ALIAS_VERTS, model->name);
            memcpy(&poses[p * per_pose + k], pose + 4 * index, sizeof(alias_vertex_t));
        }
    }
}
