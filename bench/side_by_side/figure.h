#pragma once
// One side-by-side figure: the service's number and the reference it is compared with.
#include <string>
#include <vector>

struct Figure {
    std::string name;  // what was measured, with its unit
    double service = 0;
    double reference = 0;
};

// "name: service X, reference Y, ratio Z"
void print_figure(const Figure& figure);

// A target of the figures: `held` when the measured value stays within `limit`.
struct Target {
    std::string text;
    bool held = false;
};

struct Outcome {
    std::vector<Figure> figures;
    std::vector<Target> targets;
};
