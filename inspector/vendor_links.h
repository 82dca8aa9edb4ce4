// The vendor's two addresses: where "Feedback" writes to and the web page
// that the banner opens.
#pragma once

constexpr char FeedbackAddress[] = "feedback@example.com";
constexpr char VendorWebPage[] = "https://www.example.com/quillarc/";
