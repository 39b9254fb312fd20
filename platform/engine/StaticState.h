// engine::RegisterStaticReset / ResetStaticState: how process-wide state returns to its first state.
//
// The single instances (Singleton<T>) and the static tables, pools and handles of the shell live
// until the process ends: a program runs one engine, and game code relies on them staying. A
// process that runs one engine after another (a test program run whole) calls ResetStaticState()
// between them, so that the next engine starts as the first one did. Each holder registers its
// reset once, where it is defined; the programs never call ResetStaticState().
//
// Main thread only, no lock; never while an engine runs.
#pragma once

namespace engine {

// Adds a reset; returns true, so a holder can register from the initialiser of a static.
bool RegisterStaticReset(void (*reset)());

// Runs every registered reset, the most recently registered first (later holders may use
// earlier ones while they let go).
void ResetStaticState();

}  // namespace engine
