#pragma once

#include <QString>

namespace kesh::desktop {

// A shared library opened by absolute path with the platform's dynamic loader.
// It is never closed: the process keeps every library it opened.
class NativeLibrary {
public:
    // Throws LoaderError with the loader's message when the library cannot be opened.
    static NativeLibrary open(const QString& path);

    // The symbol's address; throws LoaderError with the loader's message when
    // the library lacks it.
    void* lookup(const char* name) const;

    void* handle() const { return handle_; }
    const QString& path() const { return path_; }

private:
    NativeLibrary(void* handle, QString path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    QString path_;
};

// The loader's symbol lookup for a handle: the address, or null with the loader's
// message in *error.
void* lookupSymbol(void* handle, const char* name, QString* error);

} // namespace kesh::desktop
