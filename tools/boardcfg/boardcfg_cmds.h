// The command families of boardcfg: handlers, help lines and reply printers (switch and clock,
// connections and ports, trunks, IP), as the command table and the frame name them.
#ifndef BOARDCFG_CMDS_H
#define BOARDCFG_CMDS_H

#include "boardcfg.h"
#include "qbswi.h"

namespace boardcfg {

// Switch and clock.
int swi_cmd_caps(CommandLine &line);
// A handler that sends goes through send_request, which does not wait. The answer arrives later in
// rxnotif, after the handler has returned.
int swi_cmd_clock(CommandLine &line);
int swi_cmd_netref(CommandLine &line);
int swi_cmd_getclock(CommandLine &line);
int swi_cmd_enable(CommandLine &line);
int swi_cmd_disable(CommandLine &line);
int swi_cmd_reset(CommandLine &line);
int swi_cmd_status(CommandLine &line);
// The frame calls the reply printers through kSwiPrinters, and only after check_reply has accepted
// the reply, so the pointer is not null there.
void swi_cmd_caps_reply(const SwitchReply *reply);
void swi_cmd_getclock_reply(const SwitchReply *reply);
void swi_cmd_status_reply(const SwitchReply *reply);
// The extern here gives these const arrays external linkage, so the defining file needs this
// declaration in view. Without a bound, sizeof cannot tell their length.
extern const char *const swi_clock_help[];
extern const char *const swi_netref_help[];

// Connections and ports.
int swi_cmd_connect(CommandLine &line);
int swi_cmd_pattern(CommandLine &line);
int swi_cmd_break(CommandLine &line);
int swi_cmd_sample(CommandLine &line);
int swi_cmd_query(CommandLine &line);
int swi_cmd_port(CommandLine &line);
int swi_cmd_speed(CommandLine &line);
int swi_cmd_ports(CommandLine &line);
void swi_cmd_sample_reply(const SwitchReply *reply);
void swi_cmd_query_reply(const SwitchReply *reply);
void swi_cmd_ports_reply(const SwitchReply *reply);
extern const char *const swi_connect_help[];
extern const char *const swi_pattern_help[];
extern const char *const swi_output_help[];
extern const char *const swi_sample_help[];
extern const char *const swi_port_help[];
extern const char *const swi_speed_help[];
// reset_state does not touch these two.
extern SwiTerminus saved_interm;
extern SwiTerminus saved_outterm;

// Trunks.
int t1e1_cmd_e1opt(CommandLine &line);
// boardcfg_main calls t1e1_cmd_init before the first command, so the stored configurations hold
// their defaults by then.
int t1e1_cmd_t1opt(CommandLine &line);
int t1e1_cmd_e1cfg(CommandLine &line);
int t1e1_cmd_t1cfg(CommandLine &line);
extern const char *const t1e1_e1cfg_help[];
extern const char *const t1e1_t1cfg_help[];
extern const char *const t1e1_e1opt_help[];
extern const char *const t1e1_t1opt_help[];

// IP.
int ip_cmd_mate(CommandLine &line);
// IP has no reply printers: the frame's ip_response only traces an accepted reply in verbose mode.
int ip_cmd_ifopt(CommandLine &line);
int ip_cmd_ifcreate(CommandLine &line);
int ip_cmd_gateway(CommandLine &line);
int ip_cmd_route(CommandLine &line);
int ip_cmd_ethtrace(CommandLine &line);
int ip_cmd_ethcfg(CommandLine &line);
extern const char *const ip_ifopt_help[];
extern const char *const ip_ifcreate_help[];
extern const char *const ip_gateway_help[];
extern const char *const ip_route_help[];
extern const char *const ip_ethtrace_help[];
extern const char *const ip_ethcfg_help[];

} // namespace boardcfg

#endif
