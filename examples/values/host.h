#pragma once

// Prints a cross product computed on the host; false if the runtime reports an error.
bool print_cross_on_host();
