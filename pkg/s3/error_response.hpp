// Error answers of the store and transport failures, as errors with their S3 code and texts.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "s3/request.hpp"

namespace s3 {

// What an error answer says. `code` and `message` are filled in always (see ParseErrorResponse).
struct ErrorResponse {
    int status = 0;
    std::string code;
    std::string message;
    std::string region;  // the Region element, else the x-amz-bucket-region header; may be empty

    // The error as a value: the message as its text, the S3 code as its code.
    [[nodiscard]] errors::Error ToError() const { return errors::Error::New(message, code); }
};

// False for a region that holds a control character: a region is signed for and sent in the
// Authorization header as it is, where a line break would start a header of its own.
[[nodiscard]] bool UsableRegion(std::string_view region);

// Reads an answer that is not a success. The code, message and region come from an XML <Error> body;
// without one, from the status (403 "Access Denied.", 404 "The specified bucket does not exist.",
// 409 "Bucket not empty.", any other by its status line). A region that is not usable is not taken.
// The headers x-minio-error-code and x-minio-error-desc replace code and message. A message still
// empty becomes the standard message of the code, else "Error response code <code>.".
[[nodiscard]] ErrorResponse ParseErrorResponse(const Response& response);

// The store's usual message for an S3 error code; empty for a code not in the table.
[[nodiscard]] std::string_view StandardMessage(std::string_view code);

// What went wrong below HTTP: a name of the kind ("ECONNREFUSED", "EOF", ...) and the cause's text.
struct TransportFailure {
    std::string code;
    std::string cause;
    bool endOfFile = false;  // the peer closed the connection before a whole answer came
    bool retryable = true;   // false for failures that another attempt cannot mend
};

// `Method "URL": cause`, with the method as "Get", "Head" or "Put"; a failure at an end of file is told
// as "Connection closed by foreign host <URL>. Retry again." instead.
[[nodiscard]] errors::Error TransportError(std::string_view method, std::string_view url,
                                           const TransportFailure& failure);

}  // namespace s3
