#pragma once
// Lets the event loop run pending work inside long loops, at most once per clock tick,
// so status texts repaint and socket events arrive while a step runs.
#include <QElapsedTimer>

namespace velmora {

class BackgroundTask {
public:
    // Cheap enough to call on every iteration.
    static void yield()
    {
        // Reading the clock on every call would cost more than most iterations do.
        if (!s_enabled || (++s_calls & 255u) != 0)
            return;
        if (s_timer.isValid() && s_timer.elapsed() < kTickMs)
            return;
        runPending();
    }
    // Runs pending events now, whatever the clock says (a status text that must show at once).
    static void runPending();
    // The batch tool has no windows to repaint and turns yielding off.
    static void setEnabled(bool on) { s_enabled = on; }

private:
    static constexpr qint64 kTickMs = 16;
    static inline QElapsedTimer s_timer;
    static inline bool s_enabled = true;
    static inline unsigned s_calls = 0;
};

}  // namespace velmora
