// net.h: the network front end (net_main.cpp): the pool of connection records, the table of
// net drivers with its dispatch, poll procedures, the server search and the network's console
// commands; the loopback driver (net_loop.cpp) that joins the local client and server; and
// traffic recording and playback (net_vcr.cpp).
#pragma once

#include "core/common.h"
#include "core/cvar.h"
#include "core/msg.h"

#define NET_ADDRESS_TEXT   64
#define NET_SOCKET_BUFFER  65536        // send and receive buffers of a connection
#define NET_MAX_DRIVERS    2
#define NET_DRIVER_LOOPBACK 0
#define NET_DRIVER_DATAGRAM 1
#define NET_SERVER_LIST    8            // places of the server search's list
#define NET_DEFAULT_PORT   26000

typedef struct {                        // a LAN address as the LAN drivers keep it
    byte data[16];
} net_lanaddr_t;

typedef struct vsocket_s {
    struct vsocket_s *next;             // in the active or the free list
    double   connect_time;              // net_time when taken from the pool
    double   last_message_time;         // net_time of the last message received
    double   last_send_time;            // net_time of the last reliable fragment sent
    int      disconnected;              // 1 while free
    int      can_send;                  // a new reliable message may be sent
    int      send_next;                 // the next reliable fragment is due
    int      driver;                    // NET_DRIVER_*
    int      lan_driver;
    int      socket;
    void    *driver_data;               // the loopback peer; the session during playback
    uint32_t ack_sequence;
    uint32_t send_sequence;
    uint32_t unreliable_send_sequence;
    int      send_length;
    byte     send_buffer[NET_SOCKET_BUFFER];
    uint32_t receive_sequence;
    uint32_t unreliable_receive_sequence;
    int      receive_length;
    byte     receive_buffer[NET_SOCKET_BUFFER];
    net_lanaddr_t addr;
    char     address[NET_ADDRESS_TEXT]; // "UNSET ADDRESS" until known
    int      send_fragment;             // bytes of the reliable fragment in flight, as sent
} vsocket_t;

typedef struct {
    const char *name;
    int         initialized;
    int         (*Init)(void);          // the control socket, or -1: the row stays off
    void        (*Listen)(int on);
    void        (*SearchForHosts)(int transmit);
    vsocket_t  *(*Connect)(const char *host);
    vsocket_t  *(*CheckNewConnections)(void);
    int         (*GetMessage)(vsocket_t *sock);
    int         (*SendMessage)(vsocket_t *sock, sizebuf_t *data);
    int         (*SendUnreliableMessage)(vsocket_t *sock, sizebuf_t *data);
    int         (*CanSendMessage)(vsocket_t *sock);
    int         (*CanSendUnreliableMessage)(vsocket_t *sock);
    void        (*Close)(vsocket_t *sock);
    void        (*Shutdown)(void);
    int         control_socket;
} net_driver_t;

typedef struct {                        // one server found by the search
    char          name[16];
    char          map[16];
    char          cname[32];            // the address text to connect to
    int           users;
    int           maxusers;
    int           driver;
    int           lan_driver;
    net_lanaddr_t addr;
} slist_entry_t;

typedef struct net_poll_s {
    struct net_poll_s *next;
    double             next_time;       // Sys_Seconds when due
    void             (*procedure)(void *arg);
    void              *arg;
} net_poll_t;

extern net_driver_t  net_drivers[NET_MAX_DRIVERS];
extern int           net_driver_count;
extern int           net_current_driver;
extern double        net_time;
extern vsocket_t    *net_active_sockets;
extern vsocket_t    *net_free_sockets;
extern int           net_connected_clients;
extern int           net_listening;
extern int           net_port;
extern int           net_default_port;
extern slist_entry_t net_server_list[NET_SERVER_LIST];
extern int           net_server_count;
extern int           net_search_active;
extern int           net_search_silent;
extern int           net_search_local;
extern int           messages_sent, messages_received;
extern int           unreliable_messages_sent, unreliable_messages_received;

extern cvar_t net_messagetimeout;       // seconds of silence that close a non-loopback link
extern cvar_t hostname;                 // the server's name in replies; "UNNAMED" until set

//==== Life cycle ==============================================================================

void   NET_Init(void);
void   NET_Shutdown(void);
void   NET_Poll(void);
// NET_Poll calls the procedure once delay seconds have passed; equal times run in the order
// they were scheduled, and scheduling a record that still waits moves it.
void   NET_SchedulePoll(net_poll_t *poll, double delay);
void   NET_SetTime(void);

//==== Connections =============================================================================

vsocket_t *NET_Connect(const char *host);
vsocket_t *NET_CheckNewConnections(void);
int        NET_GetMessage(vsocket_t *sock);         // 0 none, 1 reliable, 2 unreliable, -1 lost
int        NET_SendMessage(vsocket_t *sock, sizebuf_t *data);          // 1 sent, -1 failed
int        NET_SendUnreliableMessage(vsocket_t *sock, sizebuf_t *data); // 1, 0 dropped, -1
int        NET_CanSendMessage(vsocket_t *sock);
void       NET_Close(vsocket_t *sock);
int        NET_SendToAll(sizebuf_t *data, double seconds);
int        NET_SendToAllSkipLocal(sizebuf_t *data, double seconds, int skip_local);

// For the drivers.
vsocket_t *NET_NewVSocket(void);
void       NET_FreeVSocket(vsocket_t *sock);

//==== Server search ===========================================================================

void NET_Slist_f(void);

//==== Loopback driver (net_loop.cpp) ==========================================================

int        Loop_Init(void);
void       Loop_Listen(int on);
void       Loop_SearchForHosts(int transmit);
vsocket_t *Loop_Connect(const char *host);
vsocket_t *Loop_CheckNewConnections(void);
int        Loop_GetMessage(vsocket_t *sock);
int        Loop_SendMessage(vsocket_t *sock, sizebuf_t *data);
int        Loop_SendUnreliableMessage(vsocket_t *sock, sizebuf_t *data);
int        Loop_CanSendMessage(vsocket_t *sock);
int        Loop_CanSendUnreliableMessage(vsocket_t *sock);
void       Loop_Close(vsocket_t *sock);
void       Loop_Shutdown(void);

//==== Datagram driver (net_dgrm.cpp) ==========================================================

int        Datagram_Init(void);
void       Datagram_Listen(int on);
void       Datagram_SearchForHosts(int transmit);
vsocket_t *Datagram_Connect(const char *host);
vsocket_t *Datagram_CheckNewConnections(void);
int        Datagram_GetMessage(vsocket_t *sock);
int        Datagram_SendMessage(vsocket_t *sock, sizebuf_t *data);
int        Datagram_SendUnreliableMessage(vsocket_t *sock, sizebuf_t *data);
int        Datagram_CanSendMessage(vsocket_t *sock);
int        Datagram_CanSendUnreliableMessage(vsocket_t *sock);
void       Datagram_Close(vsocket_t *sock);
void       Datagram_Shutdown(void);

//==== Traffic recording and playback (net_vcr.cpp) ============================================

#define VCR_OP_CONNECT     1            // NET_CheckNewConnections
#define VCR_OP_GETMESSAGE  2            // NET_GetMessage
#define VCR_OP_SEND        3            // both sends
#define VCR_OP_CANSEND     4            // NET_CanSendMessage

typedef struct {                        // the head of every record of "vorth.vcr"
    double  time;                       // host_game_seconds of the call
    int32_t op;                         // VCR_OP_*
    int32_t session;                    // the connection; 0 for none
} vcr_record_t;
static_assert(sizeof(vcr_record_t) == 16, "the record head is 16 bytes in the file");

extern int net_recording;               // the front end writes a record for every answer
extern int net_vcr_file;                // the open recording or playback; -1 when none

// Creates path (failure is fatal) and writes the header from the vector's words after the
// program name, "-record" stored as "-playback". The file stays open for the records.
void VCR_OpenRecording(const char *path, int argc, const char **argv);
// Opens path and reads its header; a missing file, a wrong signature or a damaged header is
// fatal. *vector gets program followed by the stored words (static storage, kept until the
// next open); returns its count.
int  VCR_OpenPlayback(const char *path, const char *program, const char ***vector);
int  VCR_IsPlaying(void);
int  VCR_IsRecording(void);
void VCR_CloseFile(void);               // nothing when no file is open

// Written by the front end while net_recording is set; a null sock records "no connection".
void VCR_RecordNewConnection(const vsocket_t *sock);
void VCR_RecordGetMessage(const vsocket_t *sock, int result);      // with net_message
void VCR_RecordResult(int op, const vsocket_t *sock, int result);  // VCR_OP_SEND, _CANSEND

// The replay driver's Init: takes over row 0 and reads the first record. The end of the
// records ends the program normally at the next replayed call; a record that is not the call
// being answered, or is damaged, is fatal.
int  VCR_Init(void);
