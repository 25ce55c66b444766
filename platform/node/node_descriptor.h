// Node's own descriptor behind a stream of the Node build: the standard
// streams are Node's descriptors 0 to 2, every other stream carries Node's
// descriptor (nfd). -1 where there is none, as in the page's worker, which
// has no Node.

#pragma once

#include <cstdio>

int node_descriptor_of(std::FILE* stream);
