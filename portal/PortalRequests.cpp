/*
 * Builds the raw HTTP requests for the portal and picks the needed facts out of its answers;
 * nothing here opens a connection. Text goes through PortalText() into Windows-1252, and form
 * values on through PortalFormValue(), before a body is measured for Content-Length and set behind
 * its header. A login answer yields the agent id and cookie that later requests carry.
 * PortalListingsFrom() turns the generator's snapshot into listings, and BuildPortalRequests()
 * turns those and the deleted items into one queue, both leaving out products the private area
 * already marks.
 */
#include "portal/PortalRequests.h"

#include "core/Cp1252.h"
#include "generator/GenerationSnapshot.h"
#include "generator/SiteGenerator.h"
#include "portal/PortalTypeCode.h"

using namespace Qt::StringLiterals;

namespace {

constexpr char kCrLf[] = "\r\n";
// The fixed rate the portal still shows prices in.
constexpr double PortalPesetasPerEuro = 166.386;
constexpr char kAccept[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-powerpoint, application/vnd.ms-excel, application/msword, */*";
// The same for every photo: the portal names the files itself.
constexpr char kPhotoFileName[] = "C:\\Documents and Settings\\Usrio\\Escritorio\\CountDown.gif";

// Ends each entry with CRLF, the last one too, so a trailing empty entry gives the blank line that
// closes a header: {"A: 1", ""} becomes "A: 1\r\n\r\n" and the body can follow directly.
QByteArray Lines(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + kCrLf;
    return text;
}

// 1250 is printed as "1250.000000" and trimmed to "1250"; 249.579 keeps its three decimals. A
// finite value yields only digits, a point and a minus sign, so callers put it into a form body
// without PortalFormValue().
QByteArray Number(double value)
{
    // Plain decimal: no exponent, no grouping, no trailing zeros.
    QByteArray text = QByteArray::number(value, 'f', 6);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    // A tiny negative value rounds to "-0.000000", which the trimming leaves as "-0".
    if (text == "-0")
        text = "0";
    return text;
}

} // namespace

QByteArray PortalText(const QString &text)
{
    if (FindNonCp1252(text) < 0)
        return EncodeCp1252(text);
    QString referenced;
    referenced.reserve(text.size());
    // Walks code points rather than UTF-16 units, so a character stored as a surrogate pair gives
    // one reference: U+1F600 becomes "&#128512;", not two halves.
    for (const char32_t character : text.toUcs4()) {
        const QString one = QString::fromUcs4(&character, 1);
        referenced += FindNonCp1252(one) < 0 ? one : u"&#%1;"_s.arg(quint32(character));
    }
    return EncodeCp1252(referenced);
}

// The escapes stand for Windows-1252 bytes, not UTF-8: "Año 1" becomes "A%F1o+1". A character
// reference is escaped as well, so U+0416 travels as "%26%231046%3B" and its "&" cannot start a
// new field.
QByteArray PortalFormValue(const QString &value)
{
    const QByteArray bytes = PortalText(value);
    QByteArray encoded;
    encoded.reserve(bytes.size() * 3);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        // Plain char may be signed; 0xF1 would then be negative and byte >> 4 would index outside
        // hex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '*') {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

QByteArray PortalLoginRequest(const QString &host, const QString &user, const QString &password)
{
    const QByteArray body = "email=" + PortalFormValue(user) + "&password=" + PortalFormValue(password);
    // "Accept -Language" and "Accept -Encoding: gzip , deflate" are what the
    // portal has always received at login, so they stay as they are.
    return Lines({"POST /area_privada.php HTTP/1.0", kAccept, "Accept -Language: es",
                  "Content-Type: application/x-www-form-urlencoded", "Accept -Encoding: gzip , deflate",
                  QByteArray("User-Agent: ") + PortalUserAgent, "Host: " + PortalText(host),
                  "Content-Length: " + QByteArray::number(body.size()), "Cache-Control: no-cache", ""}) +
           body;
}

// The first line with the name wins and its value is returned whole, so "Set-Cookie: a=1; path=/"
// gives "a=1; path=/". Lines without a colon, such as the status line, are passed over.
QString HttpHeaderValue(const QString &name, const QByteArray &response)
{
    // Only the header: a body line that looks like a header does not count.
    qsizetype end = response.indexOf("\r\n\r\n");
    if (end < 0)
        end = response.size();
    const QList<QByteArray> lines = response.left(end).split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        if (DecodeCp1252(line.left(colon)).compare(name, Qt::CaseInsensitive) == 0)
            return DecodeCp1252(line.mid(colon + 1)).trimmed();
    }
    return {};
}

// "<!--AgentId=42-->" gives "42", and so does "AgentId=42=x-->", because the "=" comes before the
// "-->". An id that is blank after trimming counts as none, which login() treats as a refused
// login.
std::optional<QString> AgentIdFrom(const QByteArray &response)
{
    static constexpr QByteArrayView marker = "AgentId=";
    const qsizetype start = response.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + marker.size();
    qsizetype end = response.indexOf("-->", from);
    const qsizetype equals = response.indexOf('=', from);
    if (equals >= 0 && (end < 0 || equals < end))
        end = equals;
    // Without an end the id cannot be told from the page after it: no id.
    if (end < 0)
        return std::nullopt;
    const QString id = DecodeCp1252(response.mid(from, end - from)).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// The closing "-->" is part of the search text, so product 12 is not taken for listed because the
// page marks product 123.
bool IsListedOnPortal(const QByteArray &privateArea, qint64 productId)
{
    const QByteArray marker = "<!--ProductId=" + QByteArray::number(productId) + "-->";
    return privateArea.contains(marker);
}

// Field values are read by position: 0, 2, 3, 4 and 5 go out as text, while 1 is turned into a
// code by PortalTypeCode(). Leaving an empty value out of the list would shift the later ones into
// the wrong form fields. A list that is too short gives empty values, since value() returns a
// default.
QByteArray PortalListingRequest(const PortalSession &session, const PortalListing &listing)
{
    const auto value = [&listing](qsizetype index) { return PortalFormValue(listing.fieldValues.value(index)); };
    // PriceInPta is derived from the price: 1.5 gives 249.579, sent as "249.579+Ptas", where the
    // plus is an already encoded space.
    const QByteArray body =
        "ProductId=" + QByteArray::number(listing.productId) + "&ProductRef=" + PortalFormValue(listing.productRef) +
        "&ShortDesc=" + PortalFormValue(listing.shortDescription) + "&Superficie=" + value(0) +
        "&TipoInmueble=" + QByteArray::number(PortalTypeCode(listing.fieldValues.value(1))) + "&HabInd=" + value(2) +
        "&HabDob=" + value(3) + "&Banos=" + value(4) + "&Aseos=" + value(5) +
        "&SaleZoneUsr=" + PortalFormValue(listing.saleZone) + "&LongDesc=" + PortalFormValue(listing.longDescription) +
        "&PriceAmount=" + Number(listing.price) + "&PriceInPta=" + Number(listing.price * PortalPesetasPerEuro) +
        "+Ptas&AgentId=" + PortalFormValue(session.agentId) + "&Mode=1&EditPhotos=";
    return Lines({"POST /save_inmueble.php HTTP/1.0", kAccept, "Accept-Language: es",
                  "Content-Type: application/x-www-form-urlencoded", QByteArray("User-Agent: ") + PortalUserAgent,
                  "Cookie: " + PortalText(session.cookie), "Host: " + PortalText(session.host),
                  "Content-Length: " + QByteArray::number(body.size()), "Cache-Control: no-cache", ""}) +
           body;
}

// Photos come first as image0, image1 and so on, then the plain fields; with no photos the body
// still carries those fields.
QByteArray PortalPhotoRequest(const PortalSession &session, qint64 productId, const QList<QByteArray> &photos)
{
    // Each part opens with two dashes plus the boundary, the Content-Type header names it without
    // them, and the closing line adds two more behind. The three must agree or the parts cannot be
    // told apart.
    const QByteArray boundary = QByteArray("--") + PortalPhotoBoundary;
    QByteArray body;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        body += Lines({boundary,
                       "Content-Disposition: form-data; name=\"image" + QByteArray::number(i) + "\"; filename=\"" +
                           kPhotoFileName + "\"",
                       "Content-Type: image/jpeg", ""});
        body += photos.at(i) + kCrLf;
    }
    const std::pair<QByteArray, QByteArray> fields[] = {
        {"MAX_FILE_SIZE", "500000"},
        {"AgentId", PortalText(session.agentId)},
        {"ProductId", QByteArray::number(productId)},
        {"EditPhotos", {}},
        {"Sel", {}},
    };
    for (const auto &[name, value] : fields)
        body += Lines({boundary, "Content-Disposition: form-data; name=\"" + name + "\"", "", value});
    body += boundary + "--";
    return Lines({"POST /save_fotos.php HTTP/1.1", kAccept, "Accept-Language: es", "Accept-Encoding: gzip, deflate",
                  QByteArray("Content-Type: multipart/form-data; boundary=") + PortalPhotoBoundary,
                  QByteArray("User-Agent: ") + PortalUserAgent, "Cookie: " + PortalText(session.cookie),
                  "Host: " + PortalText(session.host), "Connection: Keep-Alive",
                  "Content-Length: " + QByteArray::number(body.size()), "Cache-Control: no-cache", ""}) +
           body;
}

// The first character only picks the kind: "P" means a product, anything else a photo. With agent
// 7, "P12" asks for id=7-12. The entry stays in the request so that PortalSync can report it as
// removed.
std::optional<PortalRequest> PortalRemovalRequest(const PortalSession &session, const QString &deletedItem)
{
    const QString id = deletedItem.mid(1).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    PortalRequest request;
    request.deletedItem = deletedItem;
    const bool product = deletedItem.startsWith(u'P');
    request.kind = product ? PortalRequestKind::ProductRemoval : PortalRequestKind::PhotoRemoval;
    const QByteArray target = PortalFormValue(session.agentId) + '-' + PortalFormValue(id);
    const QByteArray line =
        QByteArray(product ? "GET /borrar_inmueble.php?id=" : "GET /borrar_foto.php?id=") + target + " HTTP/1.0";
    request.bytes = Lines({line, kAccept, "Accept-Language: es", "Accept-Encoding: deflate",
                           "Cookie: " + PortalText(session.cookie), QByteArray("User-Agent: ") + PortalUserAgent,
                           "Host: " + PortalText(session.host), "Cache-Control: no-cache", ""});
    return request;
}

QList<PortalRequest> BuildPortalRequests(const PortalSession &session, const QList<PortalListing> &listings,
                                         const QStringList &deletedItems)
{
    QList<PortalRequest> requests;
    for (const PortalListing &listing : listings) {
        if (IsListedOnPortal(session.privateArea, listing.productId))
            continue;
        requests.append({PortalRequestKind::Listing, PortalListingRequest(session, listing), {}});
        requests.append(
            {PortalRequestKind::Photos, PortalPhotoRequest(session, listing.productId, listing.photos), {}});
    }
    // Entries without an id produce no request, so they never show up in the sync's counts or
    // removed items.
    for (const QString &item : deletedItems) {
        if (std::optional<PortalRequest> removal = PortalRemovalRequest(session, item))
            requests.append(std::move(*removal));
    }
    return requests;
}

QList<PortalListing> PortalListingsFrom(SiteGenerator &generator, const QByteArray &privateArea,
                                        const PortalPhotoRenderer &photo)
{
    const GenerationSnapshot &snapshot = generator.snapshot();
    QList<PortalListing> listings;
    for (const ProductRow &product : snapshot.products()) {
        // Tested before anything is gathered, which spares rendering photos that would not be
        // sent.
        if (IsListedOnPortal(privateArea, product.ProductId))
            continue;
        PortalListing listing;
        listing.productId = product.ProductId;
        listing.productRef = product.ProductRef;
        listing.price = product.PriceAmount;
        listing.saleZone = product.SaleZone;
        for (const FieldValueItem &item : generator.ProductFieldValues(product.ProductId, u"ES"_s, false))
            listing.fieldValues.append(item.value);
        const QList<MultiLangValueItem> texts =
            generator.MultiLangValues(QString::number(product.ProductId), u"Products"_s, u"ES"_s);
        listing.shortDescription = texts.value(0).value;
        listing.longDescription = texts.value(1).value;
        // A photo that cannot be rendered is left out and the rest move up: if the second of three
        // fails, the third is uploaded as image1.
        for (const PictureRow *picture : snapshot.picturesOfProduct(product.ProductId)) {
            if (std::optional<QByteArray> jpeg = photo(picture->PicturePath, picture->PictureId))
                listing.photos.append(std::move(*jpeg));
        }
        listings.append(std::move(listing));
    }
    return listings;
}
