/*
 * Prints one figure line, with the ratio as service over reference, or "n/a" when the reference is
 * zero or negative instead of dividing.
 */
#include "figure.h"

#include <fmt/format.h>

#include <iostream>

void print_figure(const Figure& figure) {
    const std::string ratio =
        figure.reference > 0 ? fmt::format("{:.2f}", figure.service / figure.reference) : "n/a";
    std::cout << fmt::format("{}: service {:.3f}, reference {:.3f}, ratio {}", figure.name,
                             figure.service, figure.reference, ratio)
              << std::endl;
}
