// The one line every benchmark gives per figure, which scripts/bench gathers:
//   result: <what>: <figure> · baseline <baseline> · ratio <r> · goal <goal> · met | not met
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Goal {
    enum Side { Most, Least } side;
    double bound;
    bool onRatio = false;  // the bound is on figure / baseline rather than on the figure
};

inline std::string num(double n) {
    char b[32];
    std::snprintf(b, sizeof b, std::fabs(n) >= 100 ? "%.0f" : n >= 10 ? "%.1f" : "%.2f", n);
    return b;
}

inline bool verdict(const std::string& what, double figure, const std::string& unit,
                    double baseline, const std::string& baseNote, Goal goal) {
    double ratio = baseline > 0 ? figure / baseline : NAN;
    double on = goal.onRatio ? ratio : figure;
    bool met = goal.side == Goal::Most ? on <= goal.bound : on >= goal.bound;
    std::string bound = (goal.side == Goal::Most ? "≤ " : "≥ ") + num(goal.bound);
    std::string goalText = goal.onRatio ? bound + "× the baseline" : bound + " " + unit;
    std::string base = baseline > 0 ? num(baseline) + " " + unit + " (" + baseNote + ")"
                                    : "none (" + baseNote + ")";
    char r[32] = "–";
    if (baseline > 0) std::snprintf(r, sizeof r, "%.2f", ratio);
    std::printf("result: %s: %s %s · baseline %s · ratio %s · goal %s · %s\n", what.c_str(),
                num(figure).c_str(), unit.c_str(), base.c_str(), r, goalText.c_str(),
                met ? "met" : "not met");
    std::fflush(stdout);
    return met;
}

inline double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

}  // namespace bench
