#pragma once
// A static name table: rows of a name and a value, sorted by name in byte
// order, looked up by binary search. Plain data, no lock.

#include <cstring>

template <class T>
struct SDictionaryStaticItem
{
    const char *name;
    T value;
};

// The value of the row named name, or defaultValue when there is none.
template <class T>
T GetDictionaryStaticValue(const SDictionaryStaticItem<T> *items, int count, const char *name, T defaultValue)
{
    int lo = -1, hi = count;
    while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(name, items[mid].name);
        if (c == 0)
            return items[mid].value;
        if (c < 0)
            hi = mid;
        else
            lo = mid;
    }
    return defaultValue;
}
