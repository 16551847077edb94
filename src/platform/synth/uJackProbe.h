#pragma once
// Whether a JACK server runs, asked without starting one: libjack would
// otherwise try to start a server and keep the caller waiting for seconds.

#include <QString>

// The running server's sample rate; 0, with the reason in why, when no
// server answers. Returns within a second.
int JackServerRate(QString& why);
