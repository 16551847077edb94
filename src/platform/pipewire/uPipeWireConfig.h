#pragma once
// The properties our PipeWire context starts from. Which client config file
// gives the data thread real-time scheduling depends on the library the
// program runs with (the same package runs on more than one release): up to
// PipeWire 1.0 it is client-rt.conf; from 1.2 that file is gone and client.conf
// loads the real-time module unless told not to.

struct pw_properties;

// A new property set for pw_context_new (which takes it over).
pw_properties* NewClientProperties(bool realtime);
