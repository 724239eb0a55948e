// The transport's script bindings, one file per exposed class (lua_<file>.cpp); boot registers
// them with the other subsystems'. Registering again changes nothing.
#pragma once

namespace skald::lua {

// Everything below, in one call.
void RegisterNetTypes();

void RegisterKelTcpNetwork();  // lua_kel_tcp_network.cpp
void RegisterStreamBuffer();   // lua_stream_buffer.cpp: StreamBuffer, StreamBufferPool

}  // namespace skald::lua
