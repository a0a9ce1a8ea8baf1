/*
 * Stores, finds and removes secrets in the desktop's secret service through libsecret's blocking
 * calls. Each of the three operations copies its texts as UTF-8 into a lambda and hands it to
 * RunWithTimeout, which runs it on a new thread and waits for it at most m_timeout. Caller and
 * worker share a PendingCall, so either may be the last to let go of it. libsecret's errors become
 * failed results through FailureFrom.
 */
#include "platform/LibsecretStore.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The schema name and both attributes identify a stored item, so changing any of them would leave
// earlier items unfound. It is static because a worker that was given up may still use it after
// the caller has returned.
const SecretSchema *QuorviaSchema()
{
    static const SecretSchema schema = {
        "es.quorvia.Doredididoziv.Setting",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Overwrites a buffer that held a secret before it is released.
void Wipe(QByteArray &bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// Takes ownership of error and frees it once its message is copied; null gives a general message.
SecretResult FailureFrom(GError *error)
{
    SecretResult result =
        SecretResult::failed(error ? QString::fromUtf8(error->message) : u"El servicio de contraseñas falló"_s);
    if (error)
        g_error_free(error);
    return result;
}

// One libsecret call on a thread of its own, so that the caller can give up
// after the timeout even when the service (or the bus itself) never answers.
// A call given up is cancelled and left to end on its own.
struct PendingCall
{
    PendingCall() : cancellable(g_cancellable_new()) {}
    ~PendingCall() { g_object_unref(cancellable); }
    PendingCall(const PendingCall &) = delete;
    PendingCall &operator=(const PendingCall &) = delete;

    GCancellable *cancellable;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    SecretResult result;
};

// work may go on running after this returns, so it must own whatever it uses. A timeout also does
// not tell whether the service carried the operation out.
template <typename Work> SecretResult RunWithTimeout(std::chrono::milliseconds timeout, Work work)
{
    auto call = std::make_shared<PendingCall>();
    std::thread worker([call, work = std::move(work)]() mutable {
        SecretResult result = work(call->cancellable);
        {
            std::lock_guard lock(call->mutex);
            call->result = std::move(result);
            call->done = true;
        }
        call->finished.notify_one();
    });

    std::unique_lock lock(call->mutex);
    // The predicate covers both a worker that finished before the wait began and a spurious
    // wakeup.
    if (call->finished.wait_for(lock, timeout, [&call] { return call->done; })) {
        lock.unlock();
        worker.join();
        return std::move(call->result);
    }
    lock.unlock();
    g_cancellable_cancel(call->cancellable);
    // Destroying a std::thread that is still joinable would end the program. A late result goes
    // into the PendingCall and disappears with it.
    worker.detach();
    return SecretResult::failed(u"El servicio de contraseñas no responde"_s);
}

} // namespace

LibsecretStore::LibsecretStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

SecretResult LibsecretStore::lookup(const QString &application, const QString &key)
{
    return RunWithTimeout(m_timeout, [app = application.toUtf8(), name = key.toUtf8()](GCancellable *cancel) {
        GError *error = nullptr;
        gchar *secret = secret_password_lookup_sync(QuorviaSchema(), cancel, &error, "application", app.constData(),
                                                    "key", name.constData(), nullptr);
        if (error) {
            secret_password_free(secret);
            return FailureFrom(error);
        }
        // No secret and no error means there is no such item: done, without a value.
        if (!secret)
            return SecretResult::done();
        SecretResult result = SecretResult::foundValue(QString::fromUtf8(secret));
        secret_password_free(secret);
        return result;
    });
}

SecretResult LibsecretStore::store(const QString &application, const QString &key, const QString &value)
{
    // The label is only for display; the attributes find the item, so storing again under the same
    // pair replaces the value.
    const QString label = application + u" · "_s + key;
    return RunWithTimeout(m_timeout, [app = application.toUtf8(), name = key.toUtf8(), label = label.toUtf8(),
                                      secret = value.toUtf8()](GCancellable *cancel) mutable {
        GError *error = nullptr;
        const gboolean stored = secret_password_store_sync(
            QuorviaSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), cancel, &error,
            "application", app.constData(), "key", name.constData(), nullptr);
        // Comes before the error check so that this copy is overwritten on failure too.
        Wipe(secret);
        if (!stored || error)
            return FailureFrom(error);
        return SecretResult::done();
    });
}

// Removing an absent item also reports done, so the call can be repeated.
SecretResult LibsecretStore::remove(const QString &application, const QString &key)
{
    return RunWithTimeout(m_timeout, [app = application.toUtf8(), name = key.toUtf8()](GCancellable *cancel) {
        GError *error = nullptr;
        // false without an error means there was nothing to remove.
        secret_password_clear_sync(QuorviaSchema(), cancel, &error, "application", app.constData(), "key",
                                   name.constData(), nullptr);
        if (error)
            return FailureFrom(error);
        return SecretResult::done();
    });
}
