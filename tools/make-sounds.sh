#!/usr/bin/env bash
# Placeholder until the synthesiser lands.
mkdir -p "$1"
