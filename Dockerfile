# simple-upload in a small image: built with the project's own setup script, run as a non-root user.
FROM debian:12-slim AS build
WORKDIR /src
COPY scripts/setup scripts/setup
COPY scripts/s3rver/package.json scripts/s3rver/package-lock.json scripts/s3rver/
RUN scripts/setup
COPY . .
RUN cmake --preset release -DSIMPLE_UPLOAD_TESTS=OFF \
 && cmake --build --preset release --target simple-upload \
 && strip build/release/simple-upload/simple-upload

FROM debian:12-slim
COPY deploy/docker/runtime-packages.txt /tmp/runtime-packages.txt
RUN apt-get update \
 && grep -v '^#' /tmp/runtime-packages.txt | xargs apt-get install -y --no-install-recommends \
 && rm -rf /var/lib/apt/lists/* /tmp/runtime-packages.txt \
 && useradd --system --no-create-home --shell /usr/sbin/nologin simple-upload
COPY --from=build /src/build/release/simple-upload/simple-upload /usr/local/bin/simple-upload
USER simple-upload
EXPOSE 8093
# No curl in the image: bash opens the connection itself and wants a 200 status line.
HEALTHCHECK --interval=30s --timeout=3s \
  CMD ["bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/${UPLOAD_SERVICE_PORT:-8093} && printf 'GET /health HTTP/1.1\\r\\nHost: localhost\\r\\nConnection: close\\r\\n\\r\\n' >&3 && head -n 1 <&3 | grep -q ' 200 '"]
ENTRYPOINT ["/usr/local/bin/simple-upload"]
