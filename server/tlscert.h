// A throw-away certificate for test runs: a fresh key and a self-signed certificate for localhost and
// 127.0.0.1, made at start. Only the certificate is written out (for the test client to trust); the key never
// leaves the process.
#pragma once

#include <string>

bool makeSelfSigned(std::string& certPem, std::string& keyPem, std::string* err);
