#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class GenerationSnapshot;
class SiteGenerator;

// What the portal gave at login: the agent id, the cookie to send back and the
// private-area page, which marks the listings it already holds.
struct PortalSession
{
    QString host; // as the Host header names it: "host" or "host:port"
    QString agentId;
    QString cookie;
    QByteArray privateArea;
};

// One product as the listing request carries it.
struct PortalListing
{
    qint64 productId = 0;
    QString productRef;
    double price = 0;
    QString saleZone;
    QStringList fieldValues; // Spanish, in field-definition order, empty ones kept
    QString shortDescription;
    QString longDescription;
    QList<QByteArray> photos; // JPEG bytes, in album order
};

// The kinds of request the sync queues, in the order it queues them.
enum class PortalRequestKind { Listing, Photos, ProductRemoval, PhotoRemoval };

struct PortalRequest
{
    PortalRequestKind kind = PortalRequestKind::Listing;
    QByteArray bytes;    // header and body, ready to send
    QString deletedItem; // a removal: the DeletedItems entry it carries
};

inline constexpr char PortalUserAgent[] = "Quorvia Doredididoziv";
inline constexpr char PortalPhotoBoundary[] = "7d6132346072c";
inline constexpr char PortalPhotoParams[] = "OPTIMALSIZE=460X345";

// A value as an application/x-www-form-urlencoded form carries it, in
// Windows-1252: letters, digits and "-._*" as they are, a space as "+", every
// other byte as %XX. A character the code page lacks goes as its numeric
// character reference.
QByteArray PortalFormValue(const QString &value);
// Text in Windows-1252, characters outside it as numeric character references.
QByteArray PortalText(const QString &text);

// The login exchange's request.
QByteArray PortalLoginRequest(const QString &host, const QString &user, const QString &password);
// The value of a header line of a raw response, the name compared ignoring
// letter case; empty when there is none.
QString HttpHeaderValue(const QString &name, const QByteArray &response);
// The agent id of a login response: after the first "AgentId=" up to "-->" (or
// a further "=" coming first). Nothing when the response has no "AgentId=".
std::optional<QString> AgentIdFrom(const QByteArray &response);
// Whether the private-area page marks the product as already on the portal.
bool IsListedOnPortal(const QByteArray &privateArea, qint64 productId);

QByteArray PortalListingRequest(const PortalSession &session, const PortalListing &listing);
QByteArray PortalPhotoRequest(const PortalSession &session, qint64 productId, const QList<QByteArray> &photos);
// A removal for a DeletedItems entry ("P" + ProductId or "I" + PictureId);
// nothing for an entry too short to name anything.
std::optional<PortalRequest> PortalRemovalRequest(const PortalSession &session, const QString &deletedItem);

// Every request of one sync, in queue order: for each listing not on the portal
// yet its listing and its photos, then the removals in DeletedItems order.
QList<PortalRequest> BuildPortalRequests(const PortalSession &session, const QList<PortalListing> &listings,
                                         const QStringList &deletedItems);

// The listings of the run's published products, in snapshot order, that the
// portal does not show yet. photo(picture file, its PictureId) renders one
// photo at the portal's size, or gives nothing when it cannot be made.
using PortalPhotoRenderer = std::function<std::optional<QByteArray>(const QString &picturePath, qint64 pictureId)>;
QList<PortalListing> PortalListingsFrom(SiteGenerator &generator, const QByteArray &privateArea,
                                        const PortalPhotoRenderer &photo);
