#pragma once
// Start-up, the single-instance handshake and the process's lifetime.

// The start sequence; returns the process's exit code.
int run();
