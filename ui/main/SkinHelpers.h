#pragma once
// Small helpers the main window family's windows share: skin resource paths
// and the deletion of owned children in a stated order. Main thread only.

#include <QString>

#include <string>

namespace main_skin {

inline constexpr char kRes[] = ":/res/transp/";

// A skin image's resource path, for the toolkit's std::string setters.
inline std::string Res(const char *path)
{
    return std::string(kRes) + path;
}

inline QString ResQ(const char *path)
{
    return QString::fromLatin1(kRes) + QLatin1String(path);
}

template <class T>
void DeleteAndClear(T *&object)
{
    delete object;
    object = nullptr;
}

} // namespace main_skin
