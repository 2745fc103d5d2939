#pragma once

#include <string>

/** The documents the web surface serves, built into the program: nothing is fetched from
    anywhere else. */
namespace WebPageFiles
{
/** The surface's page, with its style and script inlined, so that the one request that
    carries the secret brings all of it. */
const std::string& surfacePage();
} // namespace WebPageFiles
