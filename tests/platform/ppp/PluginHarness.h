/* What a test may do to the plugin inside the pppd stand-in of PluginHarness.c. */
#ifndef KAVANTI_PLUGIN_HARNESS_H
#define KAVANTI_PLUGIN_HARNESS_H

#ifdef __cplusplus
extern "C" {
#endif

void plugin_init(void);
/* Sets one of the plugin's integer options as pppd would parse it; 0 when it has none such. */
int kvh_set_int_option(const char *name, int value);
/* Fires every notifier the plugin joined for `which` ("phase", "auth-up", "ip-up", "ip-down",
   "link-down", "exit"); the number fired. */
int kvh_notify(const char *which, int value);
/* pppd's ifname, link_stats, link_stats_valid and link_connect_time. */
void kvh_set_link(const char *name, int stats_valid, unsigned bytes_in, unsigned bytes_out, unsigned seconds);

#ifdef __cplusplus
}
#endif

#endif
