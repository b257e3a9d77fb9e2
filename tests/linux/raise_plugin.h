// What the raise paths test and its plugin share.
#ifndef ORVANE_TESTS_RAISE_PLUGIN_H
#define ORVANE_TESTS_RAISE_PLUGIN_H

struct plugin_error {
    int code;
};

extern "C" void plugin_thrower(int code);

#endif
