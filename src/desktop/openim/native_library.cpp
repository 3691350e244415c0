/*
 * Opens shared libraries and finds their symbols through the dynamic loader, turning its error
 * text into a LoaderError or a message for the caller.
 */
#include "src/desktop/openim/native_library.h"

#include "src/desktop/openim/openim_error.h"

#include <QFile>

#include <dlfcn.h>

namespace kesh::desktop {

NativeLibrary NativeLibrary::open(const QString& path)
{
    // Clears any earlier error, so that the text read after a failure belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved function references fail here rather than at a later call;
    // RTLD_LOCAL keeps the symbols out of later libraries' lookups.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        throw LoaderError(error ? error : "cannot open " + path.toStdString());
    }
    return NativeLibrary(handle, path);
}

void* lookupSymbol(void* handle, const char* name, QString* error)
{
    dlerror();
    void* address = dlsym(handle, name);
    if (!address && error) {
        const char* message = dlerror();
        *error = message ? QString::fromLocal8Bit(message)
                         : QStringLiteral("undefined symbol: %1").arg(QLatin1String(name));
    }
    return address;
}

void* NativeLibrary::lookup(const char* name) const
{
    QString error;
    void* address = lookupSymbol(handle_, name, &error);
    if (!address)
        throw LoaderError(error.toStdString());
    return address;
}

} // namespace kesh::desktop
