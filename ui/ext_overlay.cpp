// ext_overlay.cpp: the picture overlays that the server shows and hides by label, and their
// drawing in the screen's 2-D pass. The pictures themselves are the picture cache's.
#include <stdio.h>
#include <string.h>

#include "core/common.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/msg.h"
#include "render/draw.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define MAX_OVERLAYS          256
#define MAX_OVERLAY_LABEL     32    // characters, terminator included
#define MAX_OVERLAY_PICTURE   128

typedef struct {
    int   active;
    float x, y;                     // screen pixels of the picture's top left corner
    char  label[MAX_OVERLAY_LABEL];
    char  picture[MAX_OVERLAY_PICTURE];
} overlay_t;

//==== State ===================================================================================

static overlay_t overlays[MAX_OVERLAYS];

//==== Static helpers ==========================================================================

// Overlong labels and picture names are cut to their fields.
static void Overlay_CopyCut(char *dest, const char *src, int size) {
    snprintf(dest, (size_t)size, "%s", src);
}

static overlay_t *Overlay_Find(const char *label) {
    for (overlay_t &o : overlays)
        if (o.active && !strcmp(o.label, label))
            return &o;
    return nullptr;
}

static overlay_t *Overlay_FreeSlot(void) {
    for (overlay_t &o : overlays)
        if (!o.active)
            return &o;
    return nullptr;
}

static int Overlay_PictureCached(const char *path) {
    for (int i = 0; i < menu_numcachepics; i++)
        if (!strcmp(menu_cachepics[i].path, path))
            return 1;
    return 0;
}

// Whether the picture cache can take the name without ending the game: the server chose it,
// so a name it cannot hold, one the file system refuses or a missing file only drop the
// overlay.
static int Overlay_PictureUsable(const char *path) {
    if (Overlay_PictureCached(path))
        return 1;
    if (strlen(path) >= MAX_CACHED_PIC_PATH || !COM_IsSafeName(path))
        return 0;
    if (menu_numcachepics >= MAX_CACHED_PICS)
        return 0;
    return COM_FindGameDirOf(path) == 1;
}

//==== Entry points ============================================================================

void Overlay_Show(void) {
    char label[MAX_OVERLAY_LABEL];
    Overlay_CopyCut(label, NET_ReadString(), sizeof(label));     // the next read reuses it
    const char *picture = NET_ReadString();
    int x = NET_ReadByte();
    int y = NET_ReadByte();
    if (net_bad_read)
        return;
    if (!COM_IsSafeName(picture)) {
        Con_Printf("Overlay_Show: refused picture name %s\n", picture);
        return;
    }
    overlay_t *slot = Overlay_Find(label);
    if (!slot)
        slot = Overlay_FreeSlot();
    if (!slot)
        return;                     // every slot holds another label
    slot->active = 1;
    Overlay_CopyCut(slot->label, label, sizeof(slot->label));
    Overlay_CopyCut(slot->picture, picture, sizeof(slot->picture));
    slot->x = (float)x;
    slot->y = (float)y;
}

void Overlay_Hide(void) {
    const char *label = NET_ReadString();
    if (net_bad_read)
        return;
    char cut[MAX_OVERLAY_LABEL];
    Overlay_CopyCut(cut, label, sizeof(cut));    // labels are kept cut to their field
    overlay_t *slot = Overlay_Find(cut);
    if (slot)
        slot->active = 0;
}

void Overlay_DrawAll(void) {
    for (overlay_t &o : overlays) {
        if (!o.active)
            continue;
        if (!Overlay_PictureUsable(o.picture)) {
            Con_Printf("Overlay_DrawAll: cannot show %s\n", o.picture);
            o.active = 0;
            continue;
        }
        Draw_TransPic(COM_FloatToInt(o.x), COM_FloatToInt(o.y),
                      Draw_CacheOutsidePic(o.picture));
    }
}

void Overlay_ClearAll(void) {
    for (overlay_t &o : overlays)
        o.active = 0;
}

int Overlay_ActiveCount(void) {
    int count = 0;
    for (const overlay_t &o : overlays)
        count += o.active;
    return count;
}

const char *Overlay_PictureOf(const char *label) {
    const overlay_t *slot = Overlay_Find(label);
    return slot ? slot->picture : nullptr;
}
