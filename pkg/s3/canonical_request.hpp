// The canonical request of AWS Signature Version 4 for S3.
//
// Set every header you mean to sign before building it, X-Amz-Content-Sha256 included: for S3 its value
// is the payload hash that ends the canonical request. Changing a signed header, the path or the query
// afterwards breaks the signature.
#pragma once

#include <string>
#include <vector>

#include "s3/request.hpp"

namespace s3 {

// Method, URI-encoded path, canonical query, the signed headers ("name:value", lower-case names, values
// trimmed with inner runs of blanks folded to one), the list of signed headers and the payload hash,
// joined by line feeds. `signedHeaders` are lower-case names; they are sorted here.
[[nodiscard]] std::string CanonicalRequest(const Request& request, std::vector<std::string> signedHeaders);

// "a;b;c": the sorted lower-case names, as they appear in the canonical request and the Authorization.
[[nodiscard]] std::string SignedHeadersList(std::vector<std::string> signedHeaders);

}  // namespace s3
