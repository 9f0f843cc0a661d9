// How late a 10 ms timer fires while the event loop does its work: the lateness the window's
// user would feel, for the benchmarks that measure it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace bench {

constexpr int tickMs = 10;

class Probe
{
public:
    void start()
    {
        m_late.clear();
        m_clock.start();
        m_last = 0;
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(tickMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            m_late.push_back(std::max(0.0, now - m_last - tickMs));
            m_last = now;
        });
        m_timer.start();
    }

    void stop()
    {
        m_timer.stop();
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
    }

    double percentile(double p) const
    {
        if (m_late.empty())
            return 0;
        std::vector<double> sorted = m_late;
        std::ranges::sort(sorted);
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }

    double worst() const { return m_late.empty() ? 0 : *std::ranges::max_element(m_late); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    std::vector<double> m_late;
};

} // namespace bench
