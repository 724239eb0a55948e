/* The C entry points of the PC channel library (the same functions on every platform, loaded
   by file name at run time). Texts are NUL-terminated UTF-8 copies; every reply callback gets a
   NUL-terminated UTF-8 text that is valid only during the call. */
#ifndef SKALD_PLATFORM_CHANNEL_DOCK_API_H
#define SKALD_PLATFORM_CHANNEL_DOCK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*channel_dock_reply)(const char* reply);

typedef void (*channel_dock_game_init)(void* handler, const char* app_name, const char* bundle_id,
                                       const char* app_version, const char* juHePackageId,
                                       const char* juHeSecret, const char* channelAppId,
                                       const char* channelSecret, const char* channelExtend,
                                       channel_dock_reply login, channel_dock_reply close);
typedef void (*channel_dock_game_login)(channel_dock_reply login, channel_dock_reply close);
typedef void (*channel_dock_game_pay)(void* parent, const char* product_id, const char* server_id,
                                      const char* server_name, const char* role_id,
                                      const char* role_name, const char* props_name,
                                      const char* body, const char* cp_order_number,
                                      const char* price, const char* extra,
                                      channel_dock_reply PayFail);
typedef void (*channel_dock_game_logout)(void);
typedef void (*channel_dock_game_submit_info)(int32_t type, const char* server_id,
                                              const char* server_name, const char* role_id,
                                              const char* role_name, const char* role_level,
                                              const char* role_createtime,
                                              channel_dock_reply submitSuccess,
                                              channel_dock_reply submitFail);

#ifdef __cplusplus
}
#endif

#endif
