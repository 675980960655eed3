#pragma once
// How many threads a pass over the data file may use.

// One for each CPU the process may run on (its affinity mask, which taskset
// or a container narrows), at most four, at least one: more threads than
// CPUs would only take turns on them.
unsigned PassThreads();
